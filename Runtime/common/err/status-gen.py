#!/usr/bin/env python3
"""Generates build-time status data from status.list.

  status-gen.py header status.list OUT.h    the status constants included by <zema/err.h>
  status-gen.py texts status.list OUT.cpp   the packed text pool, word table and records
  status-gen.py check status.list OUT.h     (value, name, message) of every status, for tests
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
            # Every constant needs a name and a message the lookup can print.
            if not message or len(name) > 63:
                sys.exit(f'{path}:{lineno}: {name} needs a message and a name of at most 63 bytes')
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


WORD_COUNT = 127
WORD = re.compile(r"[A-Za-z][A-Za-z'-]+ ?")


def choose_words(messages):
    """The 127 words whose replacement by one byte saves the most pool bytes."""
    counts = {}
    for message in messages:
        for m in WORD.finditer(message):
            for word in {m.group(0), m.group(0).rstrip(' ')}:
                if len(word) >= 2:
                    counts[word] = counts.get(word, 0) + 1
    gain = lambda w: counts[w] * (len(w) - 1) - len(w)
    ranked = sorted((w for w in counts if gain(w) > 0), key=lambda w: (-gain(w), w))
    return ranked[:WORD_COUNT]


def pack(text, words):
    """Packs one UTF-8 text: word references 0x80 + i, 0xFF escapes for non-ASCII code points."""
    out = bytearray()
    i = 0
    by_start = {}
    for index, word in enumerate(words):
        by_start.setdefault(word[0], []).append((index, word))
    for lst in by_start.values():
        lst.sort(key=lambda e: -len(e[1]))
    while i < len(text):
        ch = text[i]
        for index, word in by_start.get(ch, ()):
            if text.startswith(word, i):
                out.append(0x80 + index)
                i += len(word)
                break
        else:
            if ord(ch) < 0x80:
                out.append(ord(ch))
            else:
                out.append(0xFF)
                out += ch.encode('utf-8')
            i += 1
    return bytes(out)


def unpack(data, pool, table):
    """What the runtime's unpacker reads back; used to prove every packed text round-trips."""
    out = bytearray()
    i = 0
    while i < len(data):
        b = data[i]
        if b < 0x80:
            out.append(b)
            i += 1
        elif b == 0xFF:
            lead = data[i + 1]
            n = 1 if lead < 0x80 else 2 if lead < 0xE0 else 3 if lead < 0xF0 else 4
            out += data[i + 1:i + 1 + n]
            i += 1 + n
        else:
            off, length = table[b & 0x7F] & 0x3FFFFF, table[b & 0x7F] >> 22
            out += pool[off:off + length]
            i += 1
    return out.decode('utf-8')


def texts(statuses):
    messages = [m for _, _, m in statuses]
    words = choose_words(messages)
    pool = bytearray()
    table = []
    for word in words:
        table.append(len(pool) | (len(word) << 22))
        pool += word.encode('ascii')
    table += [0] * (WORD_COUNT - len(table))
    records = []
    placed = {}
    for name, value, message in statuses:
        # Names stay literal: %Rrc then emits each in one piece.
        off_name = placed.setdefault(('n', name), len(pool))
        if off_name == len(pool):
            pool += name.encode('ascii')
        packed = pack(message, words)
        if len(packed) > 255:
            sys.exit(f'status.list: the message of {name} packs to {len(packed)} bytes (max 255)')
        off_msg = placed.setdefault(('m', packed), len(pool))
        if off_msg == len(pool):
            pool += packed
        if unpack(packed, pool, table) != message:
            sys.exit(f'status-gen.py: packing the message of {name} does not round-trip')
        records.append((off_name, len(name), off_msg, len(packed), value))
    if len(pool) >= 1 << 17:
        sys.exit(f'status-gen.py: the text pool ({len(pool)} bytes) passes the 17-bit offsets')

    out = ['// Generated from Runtime/common/err/status.list by status-gen.py; do not edit.',
           '#include <zema/status.h>', '', 'namespace', '{', '',
           f'const uint8_t g_abPool[{len(pool)}] = {{']
    for i in range(0, len(pool), 16):
        out.append('    ' + ' '.join(f'0x{b:02x},' for b in pool[i:i + 16]))
    out += ['};', '', f'const uint32_t g_auWords[{WORD_COUNT}] = {{']
    for i in range(0, WORD_COUNT, 6):
        out.append('    ' + ' '.join(f'0x{w:08x},' for w in table[i:i + 6]))
    out += ['};', '', '} // namespace', '',
            '// name offset 0-16, name length 17-22, message offset 23-39, message length 40-47,',
            '// value 48-63.',
            f'extern "C" const RTSTATUSREC g_aRTStatusRecs[{len(records)}] = {{']
    for (off_name, cch_name, off_msg, cb_msg, value), (name, _, _) in zip(records, statuses):
        bits = off_name | cch_name << 17 | off_msg << 23 | cb_msg << 40 | (value & 0xFFFF) << 48
        out.append(f'    {{0x{bits & 0xFFFFFFFF:08x}, 0x{bits >> 32:08x}}}, // {name}')
    out += ['};', f'extern "C" const uint32_t g_cRTStatusRecs = {len(records)};',
            'extern "C" const RTSTATUSPOOL g_RTStatusPool = {g_abPool, sizeof(g_abPool), 1, '
            'g_auWords};', '']
    return '\n'.join(out)


def c_string(text):
    return '"' + ''.join(c if 0x20 <= ord(c) < 0x7F and c not in '"\\?' else
                         ''.join(f'\\{b:03o}' for b in c.encode('utf-8')) for c in text) + '"'


def check(statuses):
    out = ['// Generated from Runtime/common/err/status.list by status-gen.py; do not edit.',
           '// Every status constant with the name and message the lookup must give for it.',
           '#pragma once', '']
    for name, _, message in statuses:
        out.append(f'RT_STATUS_CHECK({name}, "{name}", {c_string(message)})')
    out.append('')
    return '\n'.join(out)


def main(argv):
    modes = {'header': header, 'texts': texts, 'check': check}
    if len(argv) != 4 or argv[1] not in modes:
        sys.exit(__doc__)
    statuses = read_list(argv[2])
    write_if_changed(argv[3], modes[argv[1]](statuses))


if __name__ == '__main__':
    main(sys.argv)
