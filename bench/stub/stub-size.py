#!/usr/bin/env python3
"""The release stub's size: where its bytes go, and the stub.size figure.

  stub-size.py OBJDUMP TolvStub.exe [TolvStub.exe.map]

Prints the file bytes of every section (each is padded to the 4096-byte file alignment), then,
from the link map, how much of the code, constant data, unwind tables, import tables (the
release linker script places both in .rdata) and data each part brings in (the runtime, the
installer, the C++ library, the compiler's support library, the thread library, the C runtime
with the system libraries' import tables), and last the line
  BENCH stub.size speedup=<262144 / file bytes> target=1.0
(at most 256 KiB). With link-time optimisation (the release default) the runtime's and the
installer's code is compiled at the link as one object, so the map shows the two as one part;
configure with -DZEMA_RELEASE_LTO=OFF to see them apart.
"""
import os
import re
import subprocess
import sys

LIMIT = 262144
PARTS = [
    ("runtime (libzema)", re.compile(r"libzema\.a")),
    ("installer", re.compile(r"libtolvstub-core\.a|/TolvStub[^/]*\.(cpp|rc)\.(obj|res)$")),
    ("C++ library (libstdc++)", re.compile(r"libstdc\+\+")),
    ("compiler support (libgcc, libgcc_eh)", re.compile(r"libgcc")),
    ("thread library (libwinpthread)", re.compile(r"libpthread|libwinpthread")),
    ("runtime and installer, optimised at the link", re.compile(r"\.ltrans\.o$")),
]


def part_of(path):
    for name, pattern in PARTS:
        if pattern.search(path):
            return name
    return "C runtime and start-up (mingw-w64)"


def main(argv):
    if len(argv) not in (3, 4):
        sys.exit(__doc__)
    objdump, exe = argv[1], argv[2]
    size = os.path.getsize(exe)
    out = subprocess.run([objdump, "-h", exe], check=True, capture_output=True, text=True).stdout
    print("%-16s %10s %10s" % ("section", "bytes", "in file"))
    for line in out.splitlines():
        f = line.split()
        if len(f) >= 7 and f[0].isdigit():
            vsize = int(f[2], 16)
            infile = 0 if f[1] == ".bss" else (vsize + 4095) // 4096 * 4096
            print("%-16s %10d %10d" % (f[1], vsize, infile))
    if len(argv) == 4 and os.path.exists(argv[3]):
        wanted = (".text", ".rdata", ".eh_frame", ".idata", ".data", ".rsrc")
        totals = {}
        section = insection = None
        for line in open(argv[3], errors="replace"):
            m = re.match(r"^(\.\S+)\s+0x[0-9a-f]+\s+0x[0-9a-f]+", line)
            if m:
                section = m.group(1)
                continue
            m = re.match(r"^ (\.\S+)$", line)  # a long input section name, its sizes below
            if m:
                insection = m.group(1)
                continue
            m = re.match(r"^ (\.\S+)?\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+)$", line)
            if m:
                insection = m.group(1) or insection
                # The unwind and import tables are counted as such wherever they were placed.
                column = section
                for kind in (".eh_frame", ".idata"):
                    if (insection or "").startswith(kind):
                        column = kind
                if column in wanted:
                    key = (part_of(m.group(3)), column)
                    totals[key] = totals.get(key, 0) + int(m.group(2), 16)
        print("\n%-40s" % "part" + "".join("%10s" % s for s in wanted))
        for name in [p[0] for p in PARTS] + ["C runtime and start-up (mingw-w64)"]:
            print("%-40s" % name + "".join("%10d" % totals.get((name, s), 0) for s in wanted))
    print("\nrelease stub: %d bytes (limit %d)" % (size, LIMIT))
    print("BENCH stub.size speedup=%.3f target=1.0" % (LIMIT / size))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
