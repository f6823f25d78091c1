#!/usr/bin/env python3
"""Writes the seeds of the art, settings and web_request fuzz targets into
fuzz/seeds/<target>/, made from the samples: the sample art's entries, a
settings file, and one design upload per endpoint of the web face.

Usage: fuzz/make_seeds.py SAMPLE_ART_FOLDER   (build/samples/art)

The art and web_request targets read their input through libFuzzer's
FuzzedDataProvider: byte strings from the front, numbers from the back (the
last byte first, the high byte first). Input below is laid out so that each
of its reads takes what is meant.
"""

import pathlib
import struct
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SEEDS = ROOT / "fuzz" / "seeds"


class Input:
    """The bytes a FuzzedDataProvider reads as the calls below ask."""

    def __init__(self):
        self.front = bytearray()
        self.back = bytearray()  # in the order they are read

    def bytes(self, data):
        self.front += data

    def string(self, text):
        # ConsumeRandomLengthString: a backslash and another byte end it.
        self.front += text.replace(b"\\", b"\\\\") + b"\\x"

    def number(self, value, low, high):
        """ConsumeIntegralInRange(low, high) of a type wider than the range."""
        assert low <= value <= high
        span = high - low
        count = 0
        while count < 8 and span >> (8 * count) > 0:
            count += 1
        offset = value - low
        self.back += offset.to_bytes(count, "big") if count else b""

    def data(self):
        return bytes(self.front) + bytes(reversed(self.back))


def entries(art, index, data):
    """Index entries and data bytes for {entry: tile bytes}."""
    table = bytearray()
    blob = bytearray()
    for entry in range(max(art, default=-1) + 1):
        tile = art.get(entry)
        if tile is None:
            table += struct.pack("<iii", -1, -1, 0)
        else:
            table += struct.pack("<iii", len(blob), len(tile), 0)
            blob += tile
    index.extend(table)
    data.extend(blob)


def tile(folder, index_name, data_name, entry):
    index = (folder / index_name).read_bytes()
    offset, length, _ = struct.unpack_from("<iii", index, entry * 12)
    return (folder / data_name).read_bytes()[offset : offset + length]


def art_seed(static, custom, draws, components, bound=2000):
    """static and custom: {entry after 0x4000: tile}; draws: [(id, x, y)]
    of existing ids; components: [(id, x, y, z)]."""
    seed = Input()
    blobs = []
    for art in (static, custom):
        index = bytearray()
        data = bytearray()
        entries(art, index, data)
        assert len(index) <= 12 * 40
        seed.number(len(index), 0, 12 * 40)
        seed.bytes(bytes(index))
        blobs.append(bytes(data))
    for data in blobs:
        assert len(data) <= 1024
        seed.number(len(data), 0, 1024)
        seed.bytes(data)
    seed.number(64, 0, 64)  # the bitmap's width
    seed.number(64, 0, 64)  # and height
    seed.number(bound, 0, 2000)
    assert len(draws) == 8

    def identify(item):
        custom_id = item >= 0x8000
        seed.number(1 if custom_id else 0, 0, 255)
        seed.number(item - 0x8000 if custom_id else item, 0, 45)

    for item, x, y in draws:
        identify(item)
        seed.number(x, -70, 70)
        seed.number(y, -70, 70)
    seed.number(len(components), 0, 64)
    for item, x, y, z in components:
        identify(item)
        seed.number(x, -40, 40)
        seed.number(y, -40, 40)
        seed.number(z, -128, 127)
    return seed.data()


def web_seed(method, path, query, body, content_type=0):
    methods = ["GET", "POST", "HEAD", "PUT", "DELETE", "OPTIONS"]
    paths = ["/api/report", "/api/render", "/api/import", "/api/prices", "/api/status", "/",
             "/app.js", "/style.css", "/index.html"]
    seed = Input()
    seed.number(methods.index(method), 0, 5)
    seed.number(paths.index(path), 0, 255)
    seed.string(query)
    seed.number(content_type, 0, 255)
    seed.bytes(body)
    return seed.data()


def write(target, name, data):
    folder = SEEDS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def main():
    art = pathlib.Path(sys.argv[1])
    lantern = tile(art, "bvartidx.mul", "bvart.mul", 0x4002)  # 0x8002, 888 bytes

    # The lantern as the world's item 0x8002, and as item 1 of the game.
    write("art", "lantern.bin",
          art_seed({}, {2: lantern}, [(0x8002, x, 0) for x in range(-21, 27, 6)],
                   [(0x8002, 0, 0, 0), (0x8002, 1, 0, 0), (0x8002, 0, 1, 5)]))
    write("art", "lantern_both_stores.bin",
          art_seed({1: lantern}, {2: lantern}, [(1, 0, 0), (0x8002, 10, 10)] * 4,
                   [(1, x, y, 0) for x in range(3) for y in range(3)] + [(0x8002, 1, 1, 20)],
                   bound=0))
    # The lantern cut short: its table of rows points past the bytes left.
    write("art", "lantern_cut_short.bin",
          art_seed({}, {3: lantern[:600]}, [(0x8003, 0, 0)] * 8, [(0x8003, 0, 0, 0)]))

    # The settings file as the window writes it, and a hand-made one.
    write("settings", "written.ini",
          "\ufeff[settings]\r\ngraphic_path=/hry/uo/\r\nprices_path=/home/jan/ceníky/prices.xml\r\n"
          "load_files=1\r\ndownload_prices=0\r\nopen_prices=1\r\nrewrite_prices=0\r\n\r\n"
          .encode("utf-8"))
    write("settings", "by_hand.ini",
          b"; nastaveni\n[Jine]\nklic = hodnota\n[SETTINGS]\n LOAD_FILES = 0x1 \nbez rovnitka\n"
          b"[settings]\nopen_prices=\n[]\n")

    # One upload of the sample design per endpoint, and the reads.
    txt = (ROOT / "samples" / "house.txt").read_bytes()
    uoa = (ROOT / "samples" / "house.uoa").read_bytes()
    write("web_request", "report_json.bin", web_seed("POST", "/api/report", b"format=json", txt))
    write("web_request", "report_csv_uoa.bin",
          web_seed("POST", "/api/report", b"format=csv&name=house.uoa", uoa))
    write("web_request", "report_text.bin",
          web_seed("POST", "/api/report", b"format=text&as=txt", txt))
    write("web_request", "render.bin", web_seed("POST", "/api/render", b"name=house.txt", txt))
    write("web_request", "render_uoa.bin", web_seed("POST", "/api/render", b"as=uoa", uoa))
    write("web_request", "import.bin", web_seed("POST", "/api/import", b"name=house.uoa", uoa))
    write("web_request", "prices.bin", web_seed("GET", "/api/prices", b"", b""))
    write("web_request", "status.bin", web_seed("GET", "/api/status", b"", b""))
    write("web_request", "page.bin", web_seed("GET", "/", b"", b""))


if __name__ == "__main__":
    main()
