// tests/fuzz/cmdline-fuzz.cpp: RTCmdLineSplit in both styles. In place and copying give the same
// status and arguments, the arguments never take more room than the input, and a rejected input
// is left unchanged in place.
#include "fuzz.h"

#include <zema/err.h>
#include <zema/getopt.h>
#include <zema/mem.h>

#include <algorithm>
#include <string.h>
#include <string>
#include <vector>

namespace {

const char *const g_apszSeparators[] = {nullptr, ",", " \xc2\xb7", "\xe2\x80\x83\t;"};

} // namespace

ZEMA_FUZZ_TARGET(pbData, cbData)
{
    if (cbData < 1 || cbData > 8192)
        return 0;
    uint32_t const fStyle = pbData[0] & 1;
    const char *pszSeparators = g_apszSeparators[(pbData[0] >> 1) & 3];
    std::string strIn(reinterpret_cast<const char *>(pbData + 1), cbData - 1);
    strIn.erase(std::find(strIn.begin(), strIn.end(), '\0'), strIn.end());

    char **papszCopy = nullptr;
    int cCopy = -1;
    int rcCopy = RTCmdLineSplit(&papszCopy, &cCopy, strIn.c_str(), fStyle, pszSeparators);

    std::vector<char> vecBuf(strIn.begin(), strIn.end());
    vecBuf.push_back('\0');
    char **papszInPlace = nullptr;
    int cInPlace = -1;
    int rcInPlace = RTCmdLineSplit(&papszInPlace, &cInPlace, vecBuf.data(),
                                   fStyle | RTCMDLINE_F_IN_PLACE, pszSeparators);

    if (rcCopy != rcInPlace)
        __builtin_trap();
    if (rcCopy != SUCCESS) {
        if (papszCopy || papszInPlace || memcmp(vecBuf.data(), strIn.c_str(), strIn.size() + 1))
            __builtin_trap();
        return 0;
    }
    if (cCopy != cInPlace || papszCopy[cCopy] || papszInPlace[cInPlace])
        __builtin_trap();
    size_t cbUsed = 0;
    for (int i = 0; i < cCopy; i++) {
        if (strcmp(papszCopy[i], papszInPlace[i]) != 0)
            __builtin_trap();
        size_t cch = strlen(papszInPlace[i]);
        // In place, every argument lies in the caller's string, after the one before it.
        if (papszInPlace[i] < vecBuf.data() + cbUsed
            || papszInPlace[i] + cch > vecBuf.data() + strIn.size())
            __builtin_trap();
        cbUsed = (size_t)(papszInPlace[i] - vecBuf.data()) + cch + 1;
    }
    if (cCopy > 0 && (papszInPlace[0] != vecBuf.data() || cbUsed > strIn.size() + 1))
        __builtin_trap();

    if (cCopy > 0)
        RTMemBlockFree(papszCopy[0]);
    RTMemBlockFree(papszCopy);
    RTMemBlockFree(papszInPlace);
    return 0;
}
