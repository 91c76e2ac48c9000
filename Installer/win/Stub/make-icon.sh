#!/usr/bin/env bash
# Draws the installer's icon with ImageMagick: ten images from 16 to 256 pixels in one .ico. The
# images from 48 pixels up are stored as PNG (Windows reads PNG images in icons since Vista; as
# bitmaps they would be 400 KiB of the installer, the 256-pixel one alone 264 KiB), the smaller
# ones, which the classic window and menu code draws, as 32-bit bitmaps.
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
# Each large image as 8-bit RGBA PNG with the bitmap's pixels, no time or text chunks: the same
# bytes on every build. Image 0 is the 256-pixel one, 3 the 64-pixel, 4 the 48-pixel.
for i in 0 1 2 3 4; do
    "$im" "$tmp/bitmaps.ico[$i]" -strip -define png:exclude-chunks=date,time "PNG32:$tmp/$i.png"
done
"$python" - "$tmp" "$out" <<'PY'
import os, struct, sys
ico = open(os.path.join(sys.argv[1], "bitmaps.ico"), "rb").read()
reserved, kind, count = struct.unpack_from("<HHH", ico, 0)
if kind != 1 or count != 10:
    sys.exit("make-icon: unexpected icon directory (type %d, %d images)" % (kind, count))
entries, images = [], []
for i in range(count):
    w, h, colors, res, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
    png = os.path.join(sys.argv[1], "%d.png" % i)
    data = open(png, "rb").read() if (w or 256) >= 48 else ico[offset:offset + size]
    entries.append((w, h, colors, res, planes, bits))
    images.append(data)
if sorted(e[0] or 256 for e in entries) != [16, 20, 24, 32, 40, 48, 64, 96, 128, 256]:
    sys.exit("make-icon: unexpected image sizes")
out = bytearray(struct.pack("<HHH", 0, 1, count))
offset = 6 + 16 * count
for e, data in zip(entries, images):
    out += struct.pack("<BBBBHHII", *e, len(data), offset)
    offset += len(data)
for data in images:
    out += data
open(sys.argv[2], "wb").write(out)
PY
