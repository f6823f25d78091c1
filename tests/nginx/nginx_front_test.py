#!/usr/bin/env python3
"""Three "bvprice serve" instances behind nginx, configured by the example
file that the package installs, as it stands but for its ports. Checks that:

- nginx's own answers to requests it refuses (malformed, too long, over the
  body limit, over the per-address limits) are the JSON error form with the
  security headers, and the instances' own answers pass through unchanged,
  each header once;
- a list file replaced on disk reaches every instance within the check
  period of the file;
- during a load of thousands of reports one instance is killed, and every
  answer is still 200 and byte-equal to "bvprice report";
- a 400 KiB design sent at 10 KiB/s goes through;
- an instance that answers 503 (no list) is passed over, and with no
  instance left nginx answers 502 in the JSON error form.

The load comes from many loopback addresses, as the
limits per address of the example file are meant for people, not for one
load generator.

Usage: nginx_front_test.py BVPRICE SAMPLES_DIR CONF_FILE [NGINX]
Exits 77 (skipped) when nginx is not installed.
"""
import concurrent.futures
import json
import os
import shutil
import socket
import sys
import tempfile
import threading
import time

from nginx_front import Answer, Front, fail, find_nginx, request

SKIP = 77
SECURITY = {
    "x-content-type-options": "nosniff",
    "content-security-policy": "default-src 'self'; frame-ancestors 'none'",
    "referrer-policy": "no-referrer",
}
REPORT = "/api/report?format=json&name=house.txt"
LOAD_REQUESTS = 4000
CHECK_PERIOD = 1.0  # how often an instance looks at its --prices file


def raw_request(port, data, source="127.0.0.1"):
    """Sends bytes as they are and parses the one answer."""
    with socket.create_connection(("127.0.0.1", port), timeout=10,
                                  source_address=(source, 0)) as s:
        s.sendall(data)
        s.shutdown(socket.SHUT_WR)
        received = b""
        while chunk := s.recv(65536):
            received += chunk
    head, _, body = received.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    fields = (line.partition(":") for line in lines[1:])
    headers = [(n.strip().lower(), v.strip()) for n, _, v in fields]
    return Answer(status, headers, body)


def check_security_headers(answer, what):
    for name, value in SECURITY.items():
        if answer.header(name) != value:
            fail(f"{what}: {name} is {answer.header(name)!r}, not {value!r}")
    if not isinstance(answer.header("cache-control"), str):
        fail(f"{what}: Cache-Control is {answer.header('cache-control')!r}, not one value")


def check_error(answer, status, what):
    """nginx's own refusal: the instances' JSON error form in Czech."""
    if answer.status != status:
        fail(f"{what}: status {answer.status}, not {status}: {answer.body[:200]!r}")
    check_security_headers(answer, what)
    if answer.header("content-type") != "application/json; charset=utf-8":
        fail(f"{what}: Content-Type {answer.header('content-type')!r}")
    error = json.loads(answer.body)
    if error.get("format") != 1 or not error.get("error") or error.get("lines") != []:
        fail(f"{what}: not the JSON error form: {answer.body!r}")
    if "nginx" in answer.body.decode() or "<html" in answer.body.decode().lower():
        fail(f"{what}: nginx's own page: {answer.body!r}")


def check_refusals(front):
    port = front.port
    host = b"Host: cenik\r\n"
    cases = [
        ("a request line that is none", b"GARBAGE\r\n\r\n", 400),
        ("HTTP/1.1 without Host", b"GET / HTTP/1.1\r\n\r\n", 400),
        ("two Content-Length", b"POST /api/report HTTP/1.1\r\n" + host +
         b"Content-Length: 3\r\nContent-Length: 30\r\n\r\nabc", 400),
        ("Content-Length -1", b"POST /api/report HTTP/1.1\r\n" + host +
         b"Content-Length: -1\r\n\r\n", 400),
        ("Content-Length over 2^64", b"POST /api/report HTTP/1.1\r\n" + host +
         b"Content-Length: 99999999999999999999999\r\n\r\n", 400),
        ("a path too long", b"GET /" + b"a" * 9000 + b" HTTP/1.1\r\n" + host + b"\r\n", 414),
        ("a header too long", b"GET / HTTP/1.1\r\n" + host + b"X-Big: " + b"a" * 9000 +
         b"\r\n\r\n", 400),
        ("HTTP/2.0 in the request line", b"GET / HTTP/2.0\r\n" + host + b"\r\n", 505),
        ("a chunked body over the limit", b"POST /api/report HTTP/1.1\r\n" + host +
         b"Content-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n" +
         (b"100000\r\n" + b"x" * 0x100000 + b"\r\n") * 9 + b"0\r\n\r\n", 413),
    ]
    for what, data, status in cases:
        check_error(raw_request(port, data), status, what)
    # A body over the limit sent whole, without "Expect: 100-continue", as
    # Python's http.client sends it: the client reads the 413.
    check_error(request(port, "POST", REPORT, body=b"x" * (9 << 20)), 413, "9 MiB without Expect")

    # The instances' own answers pass through as they are, each security
    # header once. (Not /api/status: each instance has its own time of load,
    # and nginx may ask any of them.)
    with open(os.path.join(front.scratch, "house.txt"), "rb") as f:
        house = f.read()
    for method, path, body in [("GET", "/", None), ("GET", "/api/prices", None),
                               ("GET", "/nothing-here", None),
                               ("POST", "/api/report?format=xml", b"x"), ("POST", REPORT, house)]:
        through = request(port, method, path, body=body)
        direct = request(front.ports[0], method, path, body=body)
        what = f"{method} {path}"
        if (through.status, through.body) != (direct.status, direct.body):
            fail(f"{what}: nginx answers {through.status} {through.body[:200]!r}, the instance "
                 f"{direct.status} {direct.body[:200]!r}")
        check_security_headers(through, what)
        if through.header("cache-control") != direct.header("cache-control"):
            fail(f"{what}: Cache-Control {through.header('cache-control')!r} through nginx, "
                 f"{direct.header('cache-control')!r} from the instance")

    # One address asking too fast is refused with 429 and told when to come
    # back; another address is served meanwhile.
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        answers = list(pool.map(lambda _: request(port, "GET", "/api/status", source="127.0.0.2"),
                                range(150)))
    refused = [a for a in answers if a.status == 429]
    if not refused or any(a.status not in (200, 429) for a in answers):
        fail(f"150 quick requests from one address: {sorted({a.status for a in answers})}")
    check_error(refused[0], 429, "too many requests")
    if refused[0].header("retry-after") != "1":
        fail(f"429 without Retry-After: {refused[0].headers}")
    if request(port, "GET", "/api/status", source="127.0.0.3").status != 200:
        fail("another address is refused too")
    print(f"refusals: {len(cases) + 1} malformed requests refused by nginx, "
          f"{len(refused)} of 150 quick requests from one address refused")


def check_refresh(front, house):
    """A replaced list reaches every instance within the check period."""
    path = os.path.join(front.scratch, "prices.xml")
    with open(path, encoding="utf-8") as f:
        old = f.read()
    new = old.replace('name="Kamenná dlažba" price="55"', 'name="Kamenná dlažba" price="57"')
    if new == old:
        fail("the sample list has no price to change")
    before = front.report("house.txt")
    with open(path + ".new", "w", encoding="utf-8") as f:
        f.write(new)
    os.replace(path + ".new", path)
    replaced = time.monotonic()
    expected = front.report("house.txt")
    if expected == before:
        fail("the changed list gives the same report")
    # The period, the reading of the list, and a margin for a loaded machine.
    deadline = replaced + CHECK_PERIOD + 3
    reached = {}
    while len(reached) < len(front.ports) and time.monotonic() < deadline:
        for port in front.ports:
            if port not in reached:
                answer = request(port, "POST", REPORT, body=house)
                if answer.status == 200 and answer.body == expected:
                    reached[port] = time.monotonic() - replaced
                elif answer.status != 200 or answer.body != before:
                    fail(f"instance on {port}: neither the old nor the new report: {answer.status}")
        time.sleep(0.05)
    if len(reached) < len(front.ports):
        fail(f"the new list reached only {len(reached)} of {len(front.ports)} instances in time")
    for i in range(30):
        answer = request(front.port, "POST", REPORT, body=house, source=f"127.0.3.{i + 1}")
        if answer.status != 200 or answer.body != expected:
            fail(f"through nginx after the refresh: {answer.status} {answer.body[:200]!r}")
    print("refresh: the new list reached the instances after " +
          ", ".join(f"{t:.2f} s" for t in sorted(reached.values())))
    return expected


def slow_upload(port, design, expected, result):
    """Sends the design at 10 KiB/s and keeps the answer in result."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=60,
                                      source_address=("127.0.4.1", 0)) as s:
            s.sendall(b"POST /api/report?format=json&name=big.txt HTTP/1.1\r\nHost: cenik\r\n"
                      b"Content-Type: application/octet-stream\r\nConnection: close\r\n"
                      b"Content-Length: %d\r\n\r\n" % len(design))
            started = time.monotonic()
            for at in range(0, len(design), 1024):
                # 1 KiB every 100 ms, on the clock, not after each send
                time.sleep(max(0.0, started + at / 10240 - time.monotonic()))
                s.sendall(design[at:at + 1024])
            took = time.monotonic() - started
            received = b""
            while chunk := s.recv(65536):
                received += chunk
        head, _, body = received.partition(b"\r\n\r\n")
        status = int(head.split()[1])
        result["ok"] = status == 200 and body == expected
        result["text"] = f"{status}, {len(body)} bytes, sent in {took:.1f} s"
    except OSError as e:
        result["ok"] = False
        result["text"] = f"cut: {e}"


def check_load_with_a_kill(front, house, expected):
    done = 0
    lock = threading.Lock()
    killed = threading.Event()
    failures = []

    def one(i):
        nonlocal done
        # a fresh loopback address every 250 requests' worth, so that the
        # per-address limits see many clients
        source = f"127.1.{i // 250}.{i % 250 + 1}"
        try:
            answer = request(front.port, "POST", REPORT, body=house, source=source)
            ok = answer.status == 200 and answer.body == expected
            text = f"{answer.status} {answer.body[:200]!r}"
        except OSError as e:
            ok, text = False, f"no answer: {e}"
        with lock:
            done += 1
            if not ok:
                failures.append(f"request {i} ({'after' if killed.is_set() else 'before'} "
                                f"the kill): {text}")
            if done == LOAD_REQUESTS // 3 and not killed.is_set():
                front.instances[0].kill()
                killed.set()

    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=24) as pool:
        list(pool.map(one, range(LOAD_REQUESTS)))
    took = time.monotonic() - started
    if not killed.is_set():
        fail("the instance was not killed")
    if failures:
        fail(f"{len(failures)} of {LOAD_REQUESTS} answers failed, first: {failures[:5]}")
    front.instances[0].wait()
    served = []
    for i in range(3):
        with open(os.path.join(front.scratch, f"instance{i}.log"), encoding="utf-8",
                  errors="replace") as f:
            served.append(f.read().count("POST /api/report 200"))
    if min(served) == 0:
        fail(f"least_conn left an instance idle: {served}")
    print(f"load: {LOAD_REQUESTS} reports in {took:.1f} s, all byte-equal to bvprice report; "
          f"instance 0 killed after {LOAD_REQUESTS // 3}; served per instance {served}")


def main():
    if len(sys.argv) not in (4, 5):
        print(__doc__)
        return 2
    bvprice, samples, conf = (os.path.abspath(a) for a in sys.argv[1:4])
    nginx = find_nginx(sys.argv[4] if len(sys.argv) == 5 else None)
    if nginx is None:
        print("SKIPPED: nginx is not installed (scripts/install-deps.sh installs it)")
        return SKIP
    scratch = tempfile.mkdtemp(prefix="bv-nginx-")
    front = None
    try:
        front = Front(bvprice, nginx, samples, conf, scratch)
        with open(os.path.join(scratch, "house.txt"), "rb") as f:
            house = f.read()
        check_refusals(front)
        expected = check_refresh(front, house)

        # 400 KiB of design, sent slowly while the load runs.
        lines = ["6 version", "1 template id", "-1 item version", "%d components"]
        ids = [1302, 150, 151, 1301, 4242]
        count = 0
        while sum(len(line) + 1 for line in lines) < 400 * 1024:
            lines.append(f"{ids[count % len(ids)]} {count % 100} {count // 100 % 100} "
                         f"{count // 10000} 0")
            count += 1
        lines[3] = lines[3] % count
        design = ("\n".join(lines) + "\n").encode()
        with open(os.path.join(scratch, "big.txt"), "wb") as f:
            f.write(design)
        big_expected = front.report("big.txt")
        slow = {}
        uploader = threading.Thread(target=slow_upload,
                                    args=(front.port, design, big_expected, slow))
        uploader.start()

        check_load_with_a_kill(front, house, expected)
        uploader.join(timeout=90)
        if uploader.is_alive() or not slow.get("ok"):
            fail(f"{len(design)} bytes at 10 KiB/s: {slow.get('text', 'no answer in 90 s')}")
        print(f"slow upload: {len(design)} bytes at 10 KiB/s: {slow['text']}")

        # An instance without a list answers 503: the request goes to
        # another one. (The killed instance's failure has expired by now.)
        front.restart(0, "no-such-list.xml")
        for i in range(100):
            answer = request(front.port, "POST", REPORT, body=house, source=f"127.0.5.{i + 1}")
            if answer.status != 200 or answer.body != expected:
                fail(f"beside an instance with no list: {answer.status} {answer.body[:200]!r}")
        with open(os.path.join(scratch, "instance0.log"), encoding="utf-8", errors="replace") as f:
            if "POST /api/report 503" not in f.read():
                fail("nginx did not try the instance with no list")
        print("retry: the instance with no list answered 503, every answer came from another")

        # With no instance left, nginx says so in the same form.
        for process in front.instances:
            process.kill()
            process.wait()
        check_error(request(front.port, "POST", REPORT, body=house), 502, "no instance left")
        print("nginx front: every check passed")
        return 0
    except AssertionError as e:
        print(f"FAILED: {e}")
        for name in sorted(os.listdir(scratch)):
            if name.endswith(".log"):
                with open(os.path.join(scratch, name), encoding="utf-8", errors="replace") as f:
                    print(f"--- {name} (end)\n{f.read()[-2000:]}")
        return 1
    finally:
        if front is not None:
            front.stop()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
