#!/usr/bin/env python3
"""Points a 32-bit PE image's load configuration directory at its _load_config_used record and
updates the image checksum (GNU ld leaves the directory empty even when the record exists), or,
with --check, prints what the directory points at.

  pe-load-config.py set NM IMAGE [SYMBOLS]
                                     after linking; NM lists the image's symbols (or those of
                                     SYMBOLS, the separate debug file of a stripped image)
  pe-load-config.py check IMAGE      prints "size=<n> dependent_load_flags=0x<x>"; exit 1 if none
"""
import struct
import subprocess
import sys

LOAD_CONFIG_INDEX = 10
DEPENDENT_LOAD_FLAGS_OFFSET = 54  # the WORD after CSDVersion
PE32_MAGIC = 0x10B


def fail(msg):
    sys.exit("pe-load-config: " + msg)


class Image:
    def __init__(self, data):
        self.data = bytearray(data)
        if self.data[:2] != b"MZ":
            fail("not an MZ image")
        self.pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[self.pe:self.pe + 4] != b"PE\0\0":
            fail("no PE signature")
        coff = self.pe + 4
        self.nsections, = struct.unpack_from("<H", self.data, coff + 2)
        opt_size, = struct.unpack_from("<H", self.data, coff + 16)
        self.opt = coff + 20
        magic, = struct.unpack_from("<H", self.data, self.opt)
        if magic != PE32_MAGIC:
            fail("not a PE32 image")
        self.image_base, = struct.unpack_from("<I", self.data, self.opt + 28)
        self.checksum_off = self.opt + 64
        ndirs, = struct.unpack_from("<I", self.data, self.opt + 92)
        if ndirs <= LOAD_CONFIG_INDEX:
            fail("no load configuration directory entry")
        self.dir_off = self.opt + 96 + 8 * LOAD_CONFIG_INDEX
        self.sections = []
        for i in range(self.nsections):
            s = self.opt + opt_size + 40 * i
            vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", self.data, s + 8)
            self.sections.append((va, max(vsize, rawsize), rawptr, rawsize))

    def file_offset(self, rva, size):
        for va, vsize, rawptr, rawsize in self.sections:
            if va <= rva and rva + size <= va + min(vsize, rawsize):
                return rawptr + rva - va
        fail("RVA 0x%x is not backed by the file" % rva)

    def checksum(self):
        data = self.data + (b"\0" if len(self.data) % 2 else b"")
        total = 0
        for i in range(0, len(data), 2):
            if self.checksum_off <= i < self.checksum_off + 4:
                continue
            total += data[i] | data[i + 1] << 8
            total = (total & 0xFFFF) + (total >> 16)
        total = (total & 0xFFFF) + (total >> 16)
        return (total + len(self.data)) & 0xFFFFFFFF


def symbol_va(nm, path):
    out = subprocess.run([nm, path], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] == "__load_config_used":
            return int(parts[0], 16)
    fail("%s defines no _load_config_used record (stripped?)" % path)


def main(argv):
    if len(argv) in (4, 5) and argv[1] == "set":
        nm, path = argv[2], argv[3]
        symbols = argv[4] if len(argv) == 5 else path
        with open(path, "rb") as f:
            img = Image(f.read())
        rva = symbol_va(nm, symbols) - img.image_base
        off = img.file_offset(rva, 4)
        size, = struct.unpack_from("<I", img.data, off)
        img.file_offset(rva, size)  # the whole record must be in the file
        struct.pack_into("<II", img.data, img.dir_off, rva, size)
        struct.pack_into("<I", img.data, img.checksum_off, img.checksum())
        with open(path, "wb") as f:
            f.write(img.data)
        return 0
    if len(argv) == 3 and argv[1] == "check":
        with open(argv[2], "rb") as f:
            img = Image(f.read())
        rva, size = struct.unpack_from("<II", img.data, img.dir_off)
        if rva == 0 or size <= DEPENDENT_LOAD_FLAGS_OFFSET + 2:
            print("no load configuration with DependentLoadFlags")
            return 1
        off = img.file_offset(rva, size)
        record_size, = struct.unpack_from("<I", img.data, off)
        flags, = struct.unpack_from("<H", img.data, off + DEPENDENT_LOAD_FLAGS_OFFSET)
        stored, = struct.unpack_from("<I", img.data, img.checksum_off)
        print("size=%d dependent_load_flags=0x%x checksum=%s" %
              (record_size, flags, "ok" if stored == img.checksum() else "wrong"))
        return 0 if record_size == size else 1
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
