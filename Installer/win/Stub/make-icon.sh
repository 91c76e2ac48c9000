#!/usr/bin/env bash
# Draws the installer's icon with ImageMagick: ten images from 16 to 256 pixels in one .ico.
#   make-icon.sh OUT.ico
set -euo pipefail
out=${1:?usage: make-icon.sh OUT.ico}
# Debian's ImageMagick 6 binary by its own name: a plain "convert" earlier on PATH may be
# something else.
im=$(command -v convert-im6.q16 || command -v convert)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$im" -size 256x256 xc:none \
    -fill '#1d5c96' -draw 'roundrectangle 8,8 247,247 40,40' \
    -fill '#f2f5f8' -draw 'rectangle 56,60 200,96' -draw 'rectangle 110,96 146,204' \
    -fill '#f5a623' -draw 'polygon 150,170 206,170 178,204' \
    "$tmp/master.png"
"$im" "$tmp/master.png" -define icon:auto-resize=256,128,96,64,48,40,32,24,20,16 "$out"
