#!/usr/bin/env python3
"""A small HTTPS server for the download tests, on 127.0.0.1 only.

It makes a CA of its own and two server certificates (one for 127.0.0.1 and
localhost, one for another host name), listens on two ports with them, and
on a third that takes connections and never says a word, and prints
{"port": ..., "wrong_host_port": ..., "ca": ..., "silent_port": ...} as its
first line.
What it answers is read from the file named by --scenario before each
request; every request is appended to --requests as one JSON line. It stops
when its standard input closes, or after --idle seconds without a request.

Scenario kinds: "ok" (a price list, or "body"; "status" may make it 201 or
204), "status" (an error status with a short page), "redirect", "loop",
"http", "cut", "silent" (the request read, nothing sent for "seconds"), and
"stream": a status ("status", "reason") whose body is
sent in pieces of "chunk" bytes every "interval" seconds, announced by
Content-Length when "length" is given and sent chunked otherwise, for at
most "seconds" seconds (so that a client without bounds still ends).

"raw" sends its answer byte for byte and ends the connection itself: the
lines of "head" (the status line and headers, each ended by CR LF, then the
empty line), where "{length}" stands for the length of the body, a header
X-Filler of "filler" bytes when given, then the body: "body", or else the
price list, followed by "zeros" zero bytes, gzip-compressed when "gzip" is
set, cut to its first "cut" bytes when given, sent in chunks of 50 bytes
when "chunked" is set. "end" says how the connection ends: "notify" with TLS
close_notify, "cut" (the default) without it.

"filler" gives the answers of "redirect" and "ok" a header X-Filler of that
many bytes too.
"""
import argparse
import base64
import gzip
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--dir", required=True)
parser.add_argument("--scenario", required=True)
parser.add_argument("--requests", required=True)
parser.add_argument("--idle", type=float, default=120)
args = parser.parse_args()

last_request = time.monotonic()


def openssl(*cmd):
    subprocess.run(["openssl", *cmd], check=True, capture_output=True)


def make_certificates(folder):
    ca_key = os.path.join(folder, "ca.key")
    ca = os.path.join(folder, "ca.pem")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
            "-days", "2", "-subj", "/CN=Brisvale Test CA")
    made = {}
    for name, san in (("good", "DNS:localhost,IP:127.0.0.1"), ("wrong", "DNS:wrong.example")):
        key = os.path.join(folder, name + ".key")
        csr = os.path.join(folder, name + ".csr")
        crt = os.path.join(folder, name + ".pem")
        ext = os.path.join(folder, name + ".ext")
        with open(ext, "w") as f:
            f.write("subjectAltName=" + san + "\n")
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                "-subj", "/CN=" + san.split(",")[0].split(":")[1])
        openssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
                "-out", crt, "-days", "2", "-extfile", ext)
        made[name] = (crt, key)
    return ca, made


BODY = ('<?xml version="1.0" encoding="UTF-8"?>\n<prices>\n'
        '  <item id="100" name="Okno" price="50"><piece amount="2,5" material="Prkna"/></item>\n'
        '</prices>\n').encode("utf-8")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def do_GET(self):
        global last_request
        last_request = time.monotonic()
        with open(args.scenario) as f:
            scenario = json.load(f)
        host = self.headers.get("Host", "")
        record = {
            "path": self.path,
            "host": host,
            "accept": self.headers.get("Accept"),
            "user_agent": self.headers.get("User-Agent"),
            "content_type": self.headers.get("Content-Type"),
            "authorization": None,
            "cookie": self.headers.get("Cookie"),
        }
        auth = self.headers.get("Authorization")
        if auth and auth.startswith("Basic "):
            record["authorization"] = base64.b64decode(auth[6:]).decode("utf-8", "replace")
        with open(args.requests, "a") as f:
            f.write(json.dumps(record) + "\n")

        kind = scenario.get("kind", "ok")
        port = self.server.server_address[1]
        if kind == "redirect" and self.path == "/pricexml/prices.xml":
            self.redirect("https://%s:%d/moved/prices.xml" % (scenario.get("to_host", "127.0.0.1"), port),
                          scenario.get("filler"))
        elif kind == "loop":
            n = int(self.path.rsplit("/", 1)[-1]) if self.path.startswith("/loop/") else 0
            self.redirect("/loop/%d" % (n + 1))
        elif kind == "http":
            self.redirect("http://127.0.0.1:%d/plain" % port)
        elif kind == "status":
            self.answer(scenario.get("status", 404), scenario.get("reason", "Not Found"), b"error page")
        elif kind == "silent":
            time.sleep(scenario.get("seconds", 20))
            self.close_connection = True
        elif kind == "stream":
            self.stream(scenario)
        elif kind == "raw":
            self.raw(scenario)
        elif kind == "cut":
            self.send_response(200)
            self.send_header("Content-Length", str(len(BODY) * 10))
            self.end_headers()
            self.wfile.write(BODY[:40])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
        else:
            status = scenario.get("status", 200)
            body = scenario.get("body")
            body = b"" if status == 204 else BODY if body is None else body.encode("utf-8")
            self.send_response(status)
            self.send_header("Set-Cookie", "bvsession=abc123; Path=/")
            self.send_header("Content-Type", "text/xml")
            if "filler" in scenario:
                self.send_header("X-Filler", "x" * scenario["filler"])
            if status != 204:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    def stream(self, scenario):
        length = scenario.get("length")
        chunk = b"<" * scenario.get("chunk", 65536)
        interval = scenario.get("interval", 0)
        end = time.monotonic() + scenario.get("seconds", 20)
        self.send_response(scenario.get("status", 200), scenario.get("reason"))
        self.send_header("Content-Type", "text/xml")
        if length is None:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        self.close_connection = True
        try:
            self.wfile.flush()
            time.sleep(scenario.get("delay", 0))  # the headers alone, for a while
            while time.monotonic() < end:
                if length is None:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                else:
                    self.wfile.write(chunk)
                self.wfile.flush()
                if interval:
                    time.sleep(interval)
        except OSError:
            pass  # the client has gone

    def raw(self, scenario):
        body = scenario.get("body")
        body = BODY if body is None else body.encode("utf-8")
        body += b"\0" * scenario.get("zeros", 0)
        if scenario.get("gzip"):
            body = gzip.compress(body)
        if "cut" in scenario:
            body = body[:scenario["cut"]]
        if scenario.get("chunked"):
            body = b"".join(b"%x\r\n%s\r\n" % (len(body[k:k + 50]), body[k:k + 50])
                            for k in range(0, len(body), 50)) + b"0\r\n\r\n"
        head = scenario.get("head", "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n")
        head = head.replace("{length}", str(len(body)))
        if "filler" in scenario:
            status, rest = head.split("\r\n", 1)
            head = status + "\r\nX-Filler: " + "x" * scenario["filler"] + "\r\n" + rest
        self.close_connection = True
        try:
            self.wfile.write(head.encode("latin-1") + body)
            self.wfile.flush()
            if scenario.get("end", "cut") == "notify":
                self.connection.unwrap()
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass  # the client has gone

    def redirect(self, location, filler=None):
        self.send_response(302)
        self.send_header("Location", location)
        if filler:
            self.send_header("X-Filler", "x" * filler)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def answer(self, status, reason, body):
        self.send_response(status, reason)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def serve(cert):
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(*cert)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def serve_silence():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    held = []

    def accept():
        while True:
            held.append(listener.accept()[0])

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


ca, certs = make_certificates(args.dir)
good = serve(certs["good"])
wrong = serve(certs["wrong"])
silent_port = serve_silence()
print(json.dumps({"port": good.server_address[1], "wrong_host_port": wrong.server_address[1],
                  "ca": ca, "silent_port": silent_port}), flush=True)


def watch_stdin():
    sys.stdin.read()
    os._exit(0)


threading.Thread(target=watch_stdin, daemon=True).start()
while time.monotonic() - last_request < args.idle:
    time.sleep(0.5)
os._exit(0)
