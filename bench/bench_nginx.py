#!/usr/bin/env python3
"""Throughput of "bvprice serve" behind nginx, configured by the example file
of the package: one instance, then three, each instance held to a third of
the processors (taskset), nginx and the clients on all of them. Prints the
requests per second of each and their ratio (3.0 would be perfect scaling).
The request is the picture of the sample house (POST /api/render, about
15 ms of drawing and PNG encoding on one processor), so that the instances,
not nginx or the clients, are what is measured; --report prices a generated
design instead, which is cheap enough that the clients set the pace.

The clients are processes of their own that each open a connection per
request, from loopback addresses of their own, so that the limits per
address of the example file see many clients, as they would in use.

Usage: bench_nginx.py [--seconds S] [--clients N] [--rounds N] [--report [--components N]]
                      BVPRICE SAMPLES_DIR ART_DIR
(run from the checkout: the example file is packaging/bvprice-serve.nginx.conf)
"""
import argparse
import multiprocessing
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "nginx"))
from nginx_front import Front, find_nginx, request  # noqa: E402

CONF = os.path.join(HERE, "..", "packaging", "bvprice-serve.nginx.conf")


def design(components):
    ids = [1302, 150, 151, 1301, 1404, 4242]
    lines = ["6 version", "1 template id", "-1 item version", f"{components} components"]
    for i in range(components):
        lines.append(f"{ids[i % len(ids)]} {i % 100} {i // 100 % 100} {i // 10000} 0")
    return ("\n".join(lines) + "\n").encode()


def client(index, port, path, body, expected, start, stop, out):
    """Requests until stop; counts the answers between start and stop."""
    count = 0
    failed = 0
    n = 0
    while time.time() < stop:
        n += 1
        # a new address for every request: 127.(20 + client).x.y
        source = f"127.{20 + index}.{n // 250 % 250}.{n % 250 + 1}"
        answer = request(port, "POST", path, body=body, source=source)
        if time.time() >= start:
            count += 1
            if answer.status != 200 or answer.body != expected:
                failed += 1
    out.put((count, failed))


def measure(front, path, body, expected, seconds, clients):
    start = time.time() + 1.0  # a second to warm up
    stop = start + seconds
    out = multiprocessing.Queue()
    workers = [multiprocessing.Process(target=client,
                                       args=(i, front.port, path, body, expected, start, stop, out))
               for i in range(clients)]
    for w in workers:
        w.start()
    results = [out.get() for _ in workers]
    for w in workers:
        w.join()
    count = sum(c for c, _ in results)
    failed = sum(f for _, f in results)
    if failed:
        raise SystemExit(f"{failed} of {count} answers were wrong")
    return count / seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=8)
    parser.add_argument("--clients", type=int, default=0, help="default: 2 x processors")
    parser.add_argument("--report", action="store_true")
    parser.add_argument("--components", type=int, default=10000)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("bvprice")
    parser.add_argument("samples")
    parser.add_argument("art")
    args = parser.parse_args()
    nginx = find_nginx(None)
    if nginx is None:
        raise SystemExit("nginx is not installed (scripts/install-deps.sh installs it)")
    cpus = sorted(os.sched_getaffinity(0))
    third = len(cpus) // 3
    if third == 0:
        raise SystemExit("fewer than three processors: no third to hold an instance to")
    groups = [cpus[i * third:(i + 1) * third] for i in range(3)]
    clients = args.clients or 2 * len(cpus)
    if args.report:
        path, body = "/api/report?format=json&name=design.txt", design(args.components)
        what = f"the report of a design of {args.components} components"
    else:
        with open(os.path.join(args.samples, "house.txt"), "rb") as f:
            path, body = "/api/render", f.read()
        what = "the picture of the sample house"

    best = {1: 0.0, 3: 0.0}
    for _ in range(args.rounds):
        for instances in (1, 3):
            scratch = tempfile.mkdtemp(prefix="bv-bench-nginx-")
            front = None
            try:
                front = Front(os.path.abspath(args.bvprice), nginx, os.path.abspath(args.samples),
                              CONF, scratch, instances=instances, cpus=groups[:instances],
                              worker_processes=max(1, len(cpus) // 4),
                              art=os.path.abspath(args.art))
                expected = request(front.ports[0], "POST", path, body=body)
                if expected.status != 200:
                    raise SystemExit(f"{path}: {expected.status} {expected.body[:200]!r}")
                if request(front.port, "POST", path, body=body).body != expected.body:
                    raise SystemExit("the answer through nginx is not the instance's")
                rate = measure(front, path, body, expected.body, args.seconds, clients)
                print(f"{instances} instance(s) on {third} processors each: {rate:.0f} requests/s",
                      flush=True)
                best[instances] = max(best[instances], rate)
            finally:
                if front is not None:
                    front.stop()
                shutil.rmtree(scratch, ignore_errors=True)
    print(f"{len(cpus)} processors, {clients} clients, {what}, "
          f"best of {args.rounds}: one instance {best[1]:.0f} requests/s, three {best[3]:.0f} "
          f"requests/s, ratio {best[3] / best[1]:.2f}")


if __name__ == "__main__":
    main()
