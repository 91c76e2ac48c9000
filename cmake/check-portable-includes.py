#!/usr/bin/env python3
"""Fails when a portable source reaches <windows.h>, directly or through any header.

    check-portable-includes.py COMPILE_COMMANDS SOURCE_DIR STAMP

Portable are, under SOURCE_DIR, Runtime/common/**, Runtime/generic/**, Runtime/r3/*.cpp,
Runtime/r3/generic/** and Installer/common/** (the container rules the host's packer shares).
Each is preprocessed with the command its build uses, -M in place of the compile, and the
dependency list the compiler prints is searched for windows.h. On success STAMP is touched; on a
finding each file is named with the include chain that reaches the header (the compiler's -H).
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

# Each area: its directory under the source root and the paths within it that are portable.
PORTABLE = [
    ("Runtime", re.compile(r"^(common/.+|generic/.+|r3/[^/]+\.cpp|r3/generic/.+)$")),
    ("Installer/common", re.compile(r"^.+$")),
]
FORBIDDEN = "windows.h"


def preprocess_command(entry, mode):
    """The entry's compile command with its output, dependency-file and compile options replaced
    by mode (-M or -H with -fsyntax-only)."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out, skip = [], False
    for arg in args:
        if skip:
            skip = False
        elif arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif arg not in ("-c", "-MD", "-MMD"):
            out.append(arg)
    return out + mode


def dependencies(entry):
    run = subprocess.run(preprocess_command(entry, ["-M"]), cwd=entry["directory"],
                         capture_output=True, text=True)
    if run.returncode != 0:
        return None, run.stderr
    deps = run.stdout.replace("\\\n", " ").split(":", 1)[-1].split()
    return deps, ""


def chain(entry):
    """The include lines of -H up to the first that opens the forbidden header."""
    run = subprocess.run(preprocess_command(entry, ["-H", "-fsyntax-only"]),
                         cwd=entry["directory"], capture_output=True, text=True)
    lines, stack = run.stderr.splitlines(), []
    for line in lines:
        m = re.match(r"^(\.+) (.+)$", line)
        if not m:
            continue
        depth = len(m.group(1))
        stack = stack[:depth - 1] + [m.group(2)]
        if os.path.basename(m.group(2)).lower() == FORBIDDEN:
            return stack
    return []


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    commands, source, stamp = sys.argv[1:]
    source = os.path.realpath(source)
    all_entries = json.load(open(commands))
    entries = []
    for area, pattern in PORTABLE:
        root = os.path.join(source, area) + os.sep
        found = []
        for entry in all_entries:
            path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
            if path.startswith(root) and pattern.match(path[len(root):]):
                found.append((f"{area}/{path[len(root):]}", entry))
        if not found:
            sys.exit(f"check-portable-includes: no portable source of {area}/ in {commands}")
        entries += found

    failed = False
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda e: (e[0], e[1], dependencies(e[1])), entries))
    for rel, entry, (deps, err) in sorted(results, key=lambda r: r[0]):
        if deps is None:
            print(f"check-portable-includes: {rel}: the compiler failed:\n{err}")
            failed = True
        elif any(os.path.basename(d).lower() == FORBIDDEN for d in deps):
            print(f"check-portable-includes: {rel} is portable but reaches <{FORBIDDEN}>:")
            for step in chain(entry):
                print(f"    {step}")
            failed = True
    if failed:
        sys.exit(1)
    with open(stamp, "w") as f:
        f.write(f"{len(entries)} portable sources checked\n")


if __name__ == "__main__":
    main()
