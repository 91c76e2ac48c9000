#!/usr/bin/env python3
"""tools/check-pe against copies of the installer image with one property broken each: every copy
fails with its own line, the image itself passes.

  check-pe-test.py CHECK-PE IMAGE WORKDIR
"""
import os
import shutil
import struct
import subprocess
import sys


def headers(data):
    pe, = struct.unpack_from("<I", data, 0x3C)
    coff = pe + 4
    nsections, = struct.unpack_from("<H", data, coff + 2)
    symtab, nsymbols = struct.unpack_from("<II", data, coff + 8)
    opt_size, = struct.unpack_from("<H", data, coff + 16)
    opt = coff + 20
    sections = {}
    for i in range(nsections):
        s = opt + opt_size + 40 * i
        name = data[s:s + 8].rstrip(b"\0").decode()
        sections[name] = s
    return coff, opt, sections, symtab + 18 * nsymbols


def clear_dllchar(bit):
    def mutate(data):
        coff, opt, _, _ = headers(data)
        v, = struct.unpack_from("<H", data, opt + 70)
        struct.pack_into("<H", data, opt + 70, v & ~bit)
    return mutate


def strip_relocs(data):
    coff, _, _, _ = headers(data)
    v, = struct.unpack_from("<H", data, coff + 18)
    struct.pack_into("<H", data, coff + 18, v | 0x0001)  # IMAGE_FILE_RELOCS_STRIPPED


def data_executable(data):
    _, _, sections, _ = headers(data)
    v, = struct.unpack_from("<I", data, sections[".data"] + 36)
    struct.pack_into("<I", data, sections[".data"] + 36, v | 0x20000000)


def plant_handler(data):
    # mov fs:[0], esp, as a frame-based handler's registration ends (the copy never runs).
    _, _, sections, _ = headers(data)
    rawptr, = struct.unpack_from("<I", data, sections[".text"] + 20)
    data[rawptr + 0x100:rawptr + 0x107] = bytes.fromhex("64892500000000")


def rename_symbol(old, new):
    def mutate(data):
        _, _, _, strtab = headers(data)
        at = data.find(old, strtab)
        assert at > 0, old
        data[at:at + len(new)] = new
    return mutate


CASES = [
    # (what is broken, the mutation, the line check-pe must print)
    ("no ASLR", clear_dllchar(0x0040), "DYNAMIC_BASE is not set"),
    ("no DEP", clear_dllchar(0x0100), "NX_COMPAT is not set"),
    ("no NO_SEH", clear_dllchar(0x0400), "NO_SEH is not set and there is no SafeSEH table"),
    ("relocations stripped", strip_relocs, "no base relocations"),
    ("W+X section", data_executable, "both writable and executable: .data"),
    ("a handler registered under NO_SEH", plant_handler,
     "code touches the handler chain at fs:[0]"),
    ("no guard", rename_symbol(b"___stack_chk_guard\0", b"___stack_chk_guarX\0"),
     "no __stack_chk_guard"),
    ("no failure path", rename_symbol(b"___stack_chk_fail\0", b"___stack_chk_faiX\0"),
     "no __stack_chk_fail"),
    ("guard never seeded", rename_symbol(b"rtStackGuardSeed", b"rtStackGuardSeeX"),
     "has no entry seeding the guard"),
]


def run(check_pe, image):
    p = subprocess.run([sys.executable, check_pe, image], capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


def main(argv):
    check_pe, image, work = argv[1:4]
    os.makedirs(work, exist_ok=True)
    failures = 0
    rc, out = run(check_pe, image)
    if rc != 0:
        print("the image itself fails:\n" + out)
        failures += 1
    with open(image, "rb") as f:
        original = f.read()
    for what, mutate, expected in CASES:
        data = bytearray(original)
        mutate(data)
        copy = os.path.join(work, "broken.exe")
        with open(copy, "wb") as f:
            f.write(data)
        rc, out = run(check_pe, copy)
        if rc != 1 or expected not in out:
            print("%s: exit %d, expected a line with '%s':\n%s" % (what, rc, expected, out))
            failures += 1
    shutil.rmtree(work, ignore_errors=True)
    print("check-pe-test: %d cases, %d failed" % (len(CASES) + 1, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
