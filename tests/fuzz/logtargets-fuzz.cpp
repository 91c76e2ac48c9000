// tests/fuzz/logtargets-fuzz.cpp: target words. The file name stays terminated inside its
// buffer, no rotation setting ever becomes 0, the kept-file count stays in range, and a ring
// keeps its markers and a size the words allow.
#include "fuzz.h"
#include "logconfig-fuzz.h"

#include <string.h>

ZEMA_FUZZ_TARGET(pbData, cbData)
{
    std::string str = fuzzText(pbData, cbData);
    // Rings of up to 1 GiB are legal; the text after the first "ringbuf" is cut short so the
    // fuzzer asks for small ones.
    size_t off = str.find("ringbuf");
    if (off != std::string::npos && str.size() - off > 16)
        str.resize(off + 16);
    LOGINSTANCE *pLog = fuzzInstance();
    if (!pLog)
        return 0;
    strcpy(pLog->szLogPath, "dir/old.log");
    RTLogApplyTargets(pLog, str.c_str());
    if (!memchr(pLog->szLogPath, '\0', sizeof(pLog->szLogPath)))
        __builtin_trap();
    if (pLog->cbRotateSize == 0 || pLog->cSecsRotateSlot == 0
        || pLog->cKeepFiles >= LOG_MAX_KEEP_FILES)
        __builtin_trap();
    if (pLog->pchRing) {
        if (pLog->cbRing < LOG_RING_MIN || pLog->cbRing > LOG_RING_MAX || pLog->cbRing % 64)
            __builtin_trap();
        if (memcmp(pLog->pchRing, "START RING BUF\0", 16)
            || memcmp(pLog->pchRing + pLog->cbRing - 16, "\0\0\0END RING BUF", 16))
            __builtin_trap();
    }
    RTLogInstanceDestroy(pLog);
    return 0;
}
