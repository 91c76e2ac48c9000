// bench/utf16-text.h: the two texts the UTF-8 -> UTF-16 benchmarks convert, built the same way
// on every platform from a fixed seed.
#pragma once

#include <zema/utf8.h>

#include <string>

/** About cbWanted bytes of printable ASCII. */
inline std::string benchAsciiText(size_t cbWanted)
{
    std::string str;
    str.reserve(cbWanted + 1);
    uint32_t uSeed = 12345;
    while (str.size() < cbWanted) {
        uSeed = uSeed * 1103515245u + 12345u;
        str += (char)(' ' + (uSeed >> 16) % 95);
    }
    return str;
}

/** About cbWanted bytes of mixed text, by code point: 40 % ASCII, 20 % U+00A0-U+00FF,
 *  30 % CJK ideographs, 10 % emoji. */
inline std::string benchMixedText(size_t cbWanted)
{
    std::string str;
    str.reserve(cbWanted + 8);
    uint32_t uSeed = 54321;
    while (str.size() < cbWanted) {
        uSeed = uSeed * 1103515245u + 12345u;
        uint32_t uPick = (uSeed >> 16) % 100, uRand = uSeed >> 8;
        RTUNICP uCp = uPick < 40   ? ' ' + uRand % 95
                      : uPick < 60 ? 0xA0 + uRand % 0x60
                      : uPick < 90 ? 0x4E00 + uRand % 0x5200
                                   : 0x1F300 + uRand % 0x150;
        char sz[8];
        char *pszEnd = RTUtf8EncodeCp(sz, uCp);
        str.append(sz, pszEnd);
    }
    return str;
}
