#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into corpus/<target>/ beside this script.

The pictures come from the project's asset script (assets/make_assets.py): its tray icon, its
games picture drawn small, and small variants of its bitmap and icon layouts, one per layout the
readers take (bit depths, palettes, bit fields, run-length packing, top-down rows, the old
OS/2 header, a PNG inside an icon). The seeds are kept tiny so that each run of a target is quick.
The store seeds are written by the built vorn-reg, so that they hold what the store itself makes:

    python3 tests/fuzz/make_corpus.py [--vorn-reg build/vorn-reg]

The output is deterministic: running it again changes nothing.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "assets"))
import make_assets as assets  # noqa: E402

ORANGE, GROUND, WHITE = assets.ORANGE, assets.GROUND, assets.WHITE


def rows(width, height):
    """A small drawing: orange left half, brown right half, one white pixel."""
    out = [[ORANGE if i < width // 2 else GROUND for i in range(width)] for _ in range(height)]
    out[0][0] = WHITE
    return out


def bmp(width, height, bits, pixels, palette=b"", compression=0, top_down=False, masks=b"", header=40):
    offset = 14 + header + len(masks) + len(palette)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", header, width, -height if top_down else height, 1, bits,
                           compression, len(pixels), 2835, 2835, len(palette) // (3 if header == 12 else 4), 0)
        info += b"\0" * (header - 40)
    return file_header + info + masks + palette + pixels


def packed(width, height, bits, index):
    """Bottom-up rows of palette indices packed at bits per pixel."""
    stride = ((width * bits + 31) // 32) * 4
    data = bytearray()
    for j in reversed(range(height)):
        line = bytearray(stride)
        for i in range(width):
            v = index(i, j)
            bit = i * bits
            line[bit // 8] |= v << (8 - bits - bit % 8)
        data += line
    return bytes(data)


def bitmaps():
    w, h = 6, 3
    pal2 = bytes((0, 85, 255, 0, 0, 17, 51, 0))
    pal16 = b"".join(bytes((b, g, r, 0)) for r, g, b in assets.VGA16)
    pal256 = pal16 + b"\0" * (4 * 240)
    half = lambda i, j: 1 if i < w // 2 else 0
    files = {
        "clear-small.bmp": assets.bmp24_bytes(rows(5, 4)),
        "bits1.bmp": bmp(w, h, 1, packed(w, h, 1, half), pal2),
        "bits4.bmp": bmp(w, h, 4, packed(w, h, 4, lambda i, j: i), pal16),
        "bits8.bmp": bmp(w, h, 8, packed(w, h, 8, lambda i, j: i + j), pal256[:64]),
        "top-down.bmp": bmp(w, h, 8, packed(w, h, 8, lambda i, j: i), pal16, top_down=True),
        "os2.bmp": bmp(w, h, 24, assets.bmp24_bytes(rows(w, h))[54:], header=12),
        "v5.bmp": bmp(w, h, 24, assets.bmp24_bytes(rows(w, h))[54:], header=124),
    }
    # 16 and 32 bits with their colour masks.
    px16 = b"".join(struct.pack("<H", 0xF800 if i < 3 else 0x001F) for j in range(h) for i in range(w))
    files["bits16.bmp"] = bmp(w, h, 16, px16, compression=3, masks=struct.pack("<III", 0xF800, 0x07E0, 0x001F))
    px32 = b"".join(struct.pack("<I", 0x00FF5500 if i < 3 else 0x00331100) for j in range(h) for i in range(w))
    files["bits32.bmp"] = bmp(w, h, 32, px32, compression=3,
                              masks=struct.pack("<III", 0x00FF0000, 0x0000FF00, 0x000000FF))
    # Run-length packing: runs, an absolute run, a delta, end of line, end of bitmap.
    rle8 = bytes((3, 1, 3, 0, 0, 0, 0, 3, 1, 2, 1, 0, 0, 0, 0, 2, 1, 1, 0, 0, 0, 1))
    files["rle8.bmp"] = bmp(w, h, 8, rle8, pal16, compression=1)
    rle4 = bytes((6, 0x12, 0, 0, 0, 4, 0x34, 0x56, 0, 0, 6, 0x77, 0, 1))
    files["rle4.bmp"] = bmp(w, h, 4, rle4, pal16, compression=2)
    return files


def icon(images):
    """An icon file of (width, height, bits, image bytes) entries."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, body = b"", b""
    for width, height, bits, image in images:
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, bits, len(image), offset + len(body))
        body += image
    return directory + entries + body


def icon32(width, height):
    pixels = b"".join(bytes((0, 85, 255, 255)) if i < width // 2 else bytes((0, 17, 51, 128))
                      for j in range(height) for i in range(width))
    mask = b"\0" * (((width + 31) // 32) * 4 * height)
    info = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return info + pixels + mask


def icons():
    r = rows(8, 4)
    opaque = [[i != 7 for i in range(8)] for _ in range(4)]
    small4 = assets.ico4_bytes([[c if c in assets.VGA16 else assets.VGA16[9] for c in row] for row in r], opaque)
    with open(os.path.join(HERE, "..", "..", "assets", "Icon2.ico"), "rb") as f:
        tray = f.read()
    png = assets.png_bytes(rows(4, 4))
    return {
        "tray.ico": tray,
        "bits4.ico": small4,
        "bits32.ico": icon(((4, 4, 32, icon32(4, 4)),)),
        "png.ico": icon(((4, 4, 32, png),)),
        "two-images.ico": icon(((4, 4, 32, icon32(4, 4)), (2, 2, 32, icon32(2, 2)))),
    }


def imports():
    key = "[HKEY_CURRENT_USER\\Software\\Tarvek Olmund\\Vorn]\n"
    return {
        "values.reg": ("REGEDIT4\n\n" + key + '"main"="1"\n@="default"\n"n"=dword:0000002a\n'
                       '"b"=hex:00,ff,10\n"x"=hex(2):25,00,41,00,00,00\n"t"=hex(1):61,00,0a,00,00,00\n'
                       '"q"="a \\"quoted\\" \\\\ \\x07 \u0439"\n').encode(),
        "keys.reg": ("REGEDIT4\r\n\r\n[HKCU\\Software\\Tarvek Olmund\\Vorn\\SIN]\r\n\"b1name\"=\"<нет имени>\"\r\n"
                     "[HKEY_CURRENT_USER\\a%25b%0Ac]\r\n\"gone\"=-\r\n[-HKEY_CURRENT_USER\\Old]\r\n").encode(),
        "empty.reg": b"REGEDIT4\n",
        # Read a line at a time: a last line without its break, and a bad line after good ones,
        # whose edits were already handed on.
        "no-final-break.reg": ("REGEDIT4\n\n" + key + '"main"="1"').encode(),
        "bad-last-line.reg": ("REGEDIT4\n\n" + key + '"main"="1"\n\n' + key.replace("Vorn", "Vorn\\SIN")
                              + '"b1"="/usr/bin/true"\n"b2"="no end\n').encode(),
    }


def stores(vorn_reg):
    out = {}
    work = tempfile.mkdtemp()
    try:
        def store(name, commands):
            path = os.path.join(work, name)
            env = dict(os.environ, VORN_REGISTRY=path)
            for args in commands:
                subprocess.run([vorn_reg] + args, env=env, check=True, stdout=subprocess.DEVNULL)
            with open(path, "rb") as f:
                out[name] = f.read()

        key = "HKCU\\Software\\Tarvek Olmund\\Vorn"
        store("empty.db", [["add", key, "/f"], ["delete", "HKCU\\Software", "/f"]])
        store("values.db", [
            ["add", key, "/v", "main", "/d", "1", "/f"],
            ["add", key + "\\SIN", "/v", "b1", "/d", "/usr/bin/true", "/f"],
            ["add", key + "\\SIN", "/v", "b1name", "/d", "Истина", "/f"],
            ["add", key + "\\smain", "/v", "n", "/t", "REG_DWORD", "/d", "7", "/f"],
            ["add", key + "\\smain", "/v", "b", "/t", "REG_BINARY", "/d", "00ff", "/f"],
        ])
    finally:
        shutil.rmtree(work)
    return out


def main(argv):
    vorn_reg = None
    if "--vorn-reg" in argv:
        vorn_reg = argv[argv.index("--vorn-reg") + 1]
    corpora = {"bmp": bitmaps(), "ico": icons(), "regimport": imports()}
    if vorn_reg:
        corpora["store"] = stores(vorn_reg)
    for target, files in corpora.items():
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in sorted(files.items()):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
            print("wrote corpus/%s/%s (%d bytes)" % (target, name, len(data)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
