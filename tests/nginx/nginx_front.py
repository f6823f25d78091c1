"""Instances of "bvprice serve" behind nginx in a scratch folder, configured
by the example file of the package as it stands but for its ports; for the
test of the front and for its benchmark. Needs no root: nginx gets a scratch
prefix, and the instances listen on free loopback ports.
"""
import http.client
import os
import re
import shutil
import signal
import socket
import subprocess
import time


def fail(message):
    raise AssertionError(message)


def find_nginx(given):
    for candidate in ([given] if given else []) + [shutil.which("nginx"), "/usr/sbin/nginx"]:
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, process, what):
    """True once the process listens; False when it ended first (another
    process may have taken the free port in between)."""
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            time.sleep(0.05)
    fail(f"{what} does not listen on port {port}")
    return False


def start_listening(start, what, log):
    """Runs start() (a new port each time) until what it starts listens."""
    for _ in range(3):
        process = start()
        if process is not None:
            return process
    with open(log, encoding="utf-8", errors="replace") as f:
        fail(f"{what} ended before it listened: {f.read()[-2000:]}")
    return None


class Answer:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers  # [(lower-case name, value)]
        self.body = body

    def header(self, name):
        values = [v for n, v in self.headers if n == name]
        return values[0] if len(values) == 1 else values


def request(port, method, path, body=None, source="127.0.0.1", headers=None, timeout=30):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout,
                                            source_address=(source, 0))
    try:
        sent = dict(headers or {})
        if body is not None:
            sent.setdefault("Content-Type", "application/octet-stream")
        connection.request(method, path, body=body, headers=sent)
        response = connection.getresponse()
        return Answer(response.status, [(n.lower(), v) for n, v in response.getheaders()],
                      response.read())
    finally:
        connection.close()


class Front:
    """Instances (each on the processors of cpus[i], where given) and nginx in
    a scratch folder, with the sample list and house in it. The example file
    names three instances: with fewer, the last one stands in for the rest."""

    def __init__(self, bvprice, nginx, samples, conf, scratch, instances=3, cpus=None,
                 worker_processes=2, art=None):
        self.bvprice = bvprice
        self.art = art
        self.scratch = scratch
        self.cpus = cpus
        for name in ("prices.xml", "house.txt"):
            shutil.copyfile(os.path.join(samples, name), os.path.join(scratch, name))
        self.ports = [0] * instances
        self.instances = [self.start_instance(i) for i in range(instances)]
        self.port = 0
        path = os.path.join(scratch, "nginx-stderr.log")
        self.nginx = start_listening(lambda: self.try_nginx(nginx, conf, worker_processes, path),
                                     "nginx", path)

    def start_instance(self, index):
        path = os.path.join(self.scratch, f"instance{index}.log")
        return start_listening(lambda: self.try_instance(index, path), f"instance {index}", path)

    def restart(self, index, prices):
        """Starts instance index again on its port, with the list prices."""
        path = os.path.join(self.scratch, f"instance{index}.log")
        self.instances[index] = self.try_instance(index, path, prices, keep_port=True)
        if self.instances[index] is None:
            fail(f"instance {index} did not start again on port {self.ports[index]}")

    def try_instance(self, index, path, prices="prices.xml", keep_port=False):
        if not keep_port:
            self.ports[index] = free_port()
        pin = []
        if self.cpus:
            pin = ["taskset", "-c", ",".join(str(c) for c in self.cpus[index])]
        with open(path, "ab") as log:
            process = subprocess.Popen(
                pin + [self.bvprice, "serve", "--listen", f"127.0.0.1:{self.ports[index]}",
                       "--per-ip-limit", "0", "--prices", prices] +
                (["--art", self.art] if self.art else []),
                cwd=self.scratch, stdout=log, stderr=log)
        return process if wait_for_port(self.ports[index], process, f"instance {index}") else None

    def try_nginx(self, nginx, conf, worker_processes, log_path):
        self.port = free_port()
        with open(conf, encoding="utf-8") as f:
            text = f.read()
        # The ports of the example file become free ones; nothing else changes.
        ports = self.ports + [self.ports[-1]] * (3 - len(self.ports))
        substitutions = [(r"server 127\.0\.0\.1:808%d;" % (i + 1), f"server 127.0.0.1:{p};")
                         for i, p in enumerate(ports)]
        substitutions.append((r"listen 80;", f"listen 127.0.0.1:{self.port};"))
        for pattern, replacement in substitutions:
            text, count = re.subn(pattern, replacement, text)
            if count != 1:
                fail(f"{conf}: {pattern!r} found {count} times, not once")
        site = os.path.join(self.scratch, "bvprice-serve.conf")
        with open(site, "w", encoding="utf-8") as f:
            f.write(text)
        d = self.scratch
        # What Debian's /etc/nginx/nginx.conf holds around the example, with
        # every path in the scratch folder. Run as root, nginx would hand its
        # workers to a user who cannot enter the scratch folder.
        user = "user root root;\n" if os.geteuid() == 0 else ""
        main = f"""{user}worker_processes {worker_processes};
pid {d}/nginx.pid;
error_log {d}/nginx-error.log warn;
events {{ worker_connections 4096; }}
http {{
    access_log off;
    client_body_temp_path {d}/body;
    proxy_temp_path {d}/proxy;
    fastcgi_temp_path {d}/fastcgi;
    uwsgi_temp_path {d}/uwsgi;
    scgi_temp_path {d}/scgi;
    include {site};
}}
"""
        with open(os.path.join(d, "nginx.conf"), "w", encoding="utf-8") as f:
            f.write(main)
        with open(log_path, "ab") as log:
            process = subprocess.Popen(
                [nginx, "-p", d, "-c", f"{d}/nginx.conf", "-g", "daemon off;"],
                stdout=log, stderr=log)
        return process if wait_for_port(self.port, process, "nginx") else None

    def report(self, design):
        result = subprocess.run([self.bvprice, "report", "--format", "json", "prices.xml", design],
                                cwd=self.scratch, capture_output=True, check=False)
        if result.returncode != 0:
            fail(f"bvprice report {design}: exit {result.returncode}: {result.stderr!r}")
        return result.stdout

    def stop(self):
        for process in self.instances + [self.nginx]:
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for process in self.instances + [self.nginx]:
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
