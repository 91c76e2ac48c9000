#!/usr/bin/env bash
# Draws the installer's icon with ImageMagick: ten images from 16 to 256 pixels in one .ico, each
# stored as PNG with the pixels of the 32-bit bitmap ImageMagick made at that size. Windows reads
# PNG images in icons at every size since Vista (LoadImage, the shell and the window code
# decode them to the same bitmap); as bitmaps the ten would be 400 KiB of the installer, the
# 256-pixel one alone 264 KiB, and the five below 48 pixels, which the progress window and its
# title bar use at 100 to 200 percent, 16 KiB against 3 KiB as PNG.
#   make-icon.sh OUT.ico
set -euo pipefail
out=${1:?usage: make-icon.sh OUT.ico}
# Debian's ImageMagick 6 binary by its own name: a plain "convert" earlier on PATH may be
# something else.
im=$(command -v convert-im6.q16 || command -v convert)
python=$(command -v python3)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$im" -size 256x256 xc:none \
    -fill '#1d5c96' -draw 'roundrectangle 8,8 247,247 40,40' \
    -fill '#f2f5f8' -draw 'rectangle 56,60 200,96' -draw 'rectangle 110,96 146,204' \
    -fill '#f5a623' -draw 'polygon 150,170 206,170 178,204' \
    "$tmp/master.png"
"$im" "$tmp/master.png" -define icon:auto-resize=256,128,96,64,48,40,32,24,20,16 "$tmp/bitmaps.ico"
# Each image as 8-bit RGBA PNG written here: only the header, the pixels and the end, no time or
# text chunk, so the same bytes on every build; of the five row filters the one that compresses
# best (the flat drawing keeps no filter best).
"$python" - "$tmp/bitmaps.ico" "$out" <<'PY'
import struct, sys, zlib

def fail(msg):
    sys.exit("make-icon: " + msg)

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

def filtered(kind, row, prev):
    """One row under PNG filter `kind` (0 none, 1 sub, 2 up, 3 average, 4 Paeth), 4 bytes a pixel."""
    out = bytearray(len(row))
    for i, x in enumerate(row):
        a = row[i - 4] if i >= 4 else 0
        b = prev[i]
        c = prev[i - 4] if i >= 4 else 0
        if kind == 0:
            pred = 0
        elif kind == 1:
            pred = a
        elif kind == 2:
            pred = b
        elif kind == 3:
            pred = (a + b) >> 1
        else:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
        out[i] = (x - pred) & 0xFF
    return bytes([kind]) + bytes(out)

def png(size, rows):
    best = None
    for kind in range(5):
        prev = bytes(4 * size)
        raw = bytearray()
        for row in rows:
            raw += filtered(kind, row, prev)
            prev = row
        data = zlib.compress(bytes(raw), 9)
        if best is None or len(data) < len(best):
            best = data
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA, not interlaced
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", best) + chunk(b"IEND", b"")

ico = open(sys.argv[1], "rb").read()
reserved, kind, count = struct.unpack_from("<HHH", ico, 0)
if kind != 1 or count != 10:
    fail("unexpected icon directory (type %d, %d images)" % (kind, count))
entries, images = [], []
for i in range(count):
    w, h, colors, res, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
    pixels = w or 256
    cb_header, bmp_w, bmp_h, bmp_planes, bmp_bits, compression = struct.unpack_from(
        "<IiiHHI", ico, offset)
    if (cb_header, bmp_w, bmp_h, bmp_bits, compression) != (40, pixels, 2 * pixels, 32, 0) \
            or (w or 256) != (h or 256):
        fail("image %d is not a square 32-bit bitmap" % i)
    # Bottom-up BGRA rows, then the mask, which the alpha channel stands for in a PNG image.
    start = offset + cb_header
    rows = []
    for y in reversed(range(pixels)):
        bgra = ico[start + 4 * pixels * y:start + 4 * pixels * (y + 1)]
        rgba = bytearray(bgra)
        rgba[0::4], rgba[2::4] = bgra[2::4], bgra[0::4]
        rows.append(bytes(rgba))
    entries.append((w, h, colors, res, planes, bits))
    images.append(png(pixels, rows))
if sorted(e[0] or 256 for e in entries) != [16, 20, 24, 32, 40, 48, 64, 96, 128, 256]:
    fail("unexpected image sizes")
out = bytearray(struct.pack("<HHH", 0, 1, count))
offset = 6 + 16 * count
for e, data in zip(entries, images):
    out += struct.pack("<BBBBHHII", *e, len(data), offset)
    offset += len(data)
for data in images:
    out += data
open(sys.argv[2], "wb").write(out)
PY
