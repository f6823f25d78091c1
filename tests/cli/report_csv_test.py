#!/usr/bin/env python3
"""Reads the CSV form of bvprice's report with Python's csv module and checks
that it carries the numbers of the text report, for the sample houses and a
generated design of many components.

Usage: report_csv_test.py BVPRICE SAMPLES_DIR
"""
import csv
import io
import os
import random
import re
import subprocess
import sys
import tempfile

ITEM = re.compile(r"^(\d+)x (.*) \(id (\d+) \| cena: (-?\d+) st\)$")
MATERIAL = re.compile(r"^-- (\S+)x (.*)$")
MISSING = re.compile(r"(\d+) \((\d+)x\)")
TOTAL_LINE = re.compile(r"^(.*) \((\S+)x\)$")
FRAME = "-" * 27


def run(bvprice, *args):
    result = subprocess.run([bvprice, *args], capture_output=True, check=False)
    if result.returncode != 0:
        raise AssertionError(f"bvprice {' '.join(args)}: exit {result.returncode}\n"
                             f"{result.stderr.decode()}")
    return result.stdout


def parse_text(lines):
    """The numbers of the text report (amounts rounded to 15 digits, as shown)."""
    items, missing, totals, total = [], [], [], None
    # the five lines of the head, then the items up to the next frame
    rest = lines[5:]
    at = 0
    while rest[at] != FRAME:
        line = rest[at]
        at += 1
        item = ITEM.match(line)
        if item:
            items.append({"count": int(item[1]), "name": item[2], "id": int(item[3]),
                          "subtotal": int(item[4]), "materials": []})
            continue
        material = MATERIAL.match(line)
        assert material and items, f"unexpected line {line!r}"
        items[-1]["materials"].append((material[2], float(material[1])))
    at += 1
    assert rest[at].startswith("Chybějící ID: "), rest[at]
    at += 1
    if rest[at] != FRAME:
        missing = [(int(m[0]), int(m[1])) for m in MISSING.findall(rest[at])]
        at += 1
    at += 3  # frame, heading, frame
    while not rest[at].startswith("+ "):
        name, amount = TOTAL_LINE.match(rest[at]).groups()
        totals.append((name, float(amount)))
        at += 1
    total = int(rest[at][2:-len(" stříbrných")].replace(" ", ""))
    return items, missing, totals, total


def shown(value):
    """A CSV amount as the text report shows it: 15 significant digits."""
    return float("%.15g" % float(value))


def parse_csv(data):
    assert data.endswith(b"\r\n"), "CSV lines end in CR LF"
    assert b"\n" not in data.replace(b"\r\n", b""), "no bare line feeds"
    rows = list(csv.reader(io.StringIO(data.decode("utf-8"), newline="")))
    assert rows[0] == ["druh", "id", "název", "počet", "cena za kus", "mezisoučet", "množství"]
    items, missing, totals, total = [], [], [], None
    floors = []
    for kind, ident, name, count, unit, subtotal, amount in rows[1:]:
        if kind == "položka":
            assert int(subtotal) == int(count) * int(unit)
            items.append({"count": int(count), "name": name, "id": int(ident),
                          "subtotal": int(subtotal), "materials": []})
        elif kind == "materiál položky":
            assert int(ident) == items[-1]["id"]
            items[-1]["materials"].append((name, shown(amount)))
        elif kind == "chybějící":
            missing.append((int(ident), int(count)))
        elif kind == "materiál":
            totals.append((name, shown(amount)))
        elif kind == "patro":
            floors.append((int(ident), int(count), int(subtotal)))
        elif kind == "celkem":
            total = int(subtotal)
        else:
            raise AssertionError(f"unknown kind {kind!r}")
    # the floors split the same components and the same total
    assert floors == sorted(floors) and floors, "floors in ascending order"
    assert sum(f[1] for f in floors) == sum(i["count"] for i in items) + sum(m[1] for m in missing)
    assert sum(f[2] for f in floors) == total, "the floors' subtotals add up to the total"
    return items, missing, totals, total


def check(bvprice, prices, design):
    text = run(bvprice, "--decimal-separator", ".", "report", prices, design)
    csv_data = run(bvprice, "report", "--format", "csv", prices, design)
    expected = parse_text(text.decode("utf-8").split("\n"))
    got = parse_csv(csv_data)
    for part, a, b in zip(("items", "missing", "totals", "total"), expected, got):
        assert a == b, f"{design}: {part} differ:\n text {a!r}\n csv  {b!r}"
    print(f"ok {os.path.basename(design)}: {len(got[0])} items, {len(got[1])} missing, "
          f"{len(got[2])} totals, total {got[3]}")


def main():
    bvprice, samples = sys.argv[1], sys.argv[2]
    prices = os.path.join(samples, "prices.xml")
    check(bvprice, prices, os.path.join(samples, "house.txt"))
    check(bvprice, prices, os.path.join(samples, "house.uoa"))
    # a design of 100 000 components of ids around those of the samples
    rng = random.Random(5)
    with tempfile.TemporaryDirectory() as folder:
        design = os.path.join(folder, "generated.txt")
        with open(design, "w", encoding="ascii", newline="\r\n") as out:
            out.write("generated\nby the test\nof the CSV form\n100000\n")
            for _ in range(100000):
                out.write(f"{rng.randrange(0, 1400)} {rng.randrange(-20, 20)} "
                          f"{rng.randrange(-20, 20)} {rng.randrange(0, 60)} 0\n")
        check(bvprice, prices, design)


if __name__ == "__main__":
    main()
