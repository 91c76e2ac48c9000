#!/usr/bin/env python3
"""Generates build-time status data from status.list.

  status-gen.py header status.list OUT.h   the status constants included by <zema/err.h>
"""
import re
import sys

LINE = re.compile(r'^(SUCCESS|(?:INF|ERR)_[A-Z0-9_]+)\s+(-?\d+)\s+(\S.*)$')


def read_list(path):
    statuses, names, values = [], set(), set()
    with open(path, encoding='utf-8') as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.rstrip('\n')
            if not line.strip() or line.startswith('#'):
                continue
            m = LINE.match(line)
            if not m:
                sys.exit(f'{path}:{lineno}: not "NAME VALUE message": {line!r}')
            name, value, message = m.group(1), int(m.group(2)), m.group(3).rstrip()
            # The sign carries the meaning: a name that disagrees with its value is a typo.
            if (name.startswith('ERR_') and value >= 0) or (name.startswith('INF_') and value <= 0) \
                    or (name == 'SUCCESS' and value != 0):
                sys.exit(f'{path}:{lineno}: {name} has the wrong sign for its kind ({value})')
            if not -32768 <= value <= 32767:
                sys.exit(f'{path}:{lineno}: {name} does not fit the 16-bit record field')
            if name in names or value in values:
                sys.exit(f'{path}:{lineno}: {name} ({value}) repeats a name or a value')
            names.add(name)
            values.add(value)
            statuses.append((name, value, message))
    statuses.sort(key=lambda s: s[1])
    return statuses


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def header(statuses):
    out = ['// Generated from Runtime/common/err/status.list by status-gen.py; do not edit.',
           '#pragma once', '']
    width = max(len(n) for n, _, _ in statuses)
    for name, value, message in statuses:
        out.append(f'/** {message}. */')
        out.append(f'#define {name:<{width}} ({value})')
    out.append('')
    out.append(f'/** Number of status values above. */')
    out.append(f'#define RT_STATUS_COUNT {len(statuses)}')
    out.append('')
    return '\n'.join(out)


def main(argv):
    if len(argv) != 4 or argv[1] not in ('header',):
        sys.exit(__doc__)
    statuses = read_list(argv[2])
    write_if_changed(argv[3], header(statuses))


if __name__ == '__main__':
    main(sys.argv)
