#!/usr/bin/env bash
# Builds the win32 timed driver of the UTF-16 conversion and runs it under Wine; tools/bench runs
# this script with the host benchmarks.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target utf16-mbtowc-bench >/dev/null
ZEMA_WINE_TIMEOUT=300 tools/wine-run "$PWD/build/win32/bin/utf16-mbtowc-bench.exe"
