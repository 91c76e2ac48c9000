// tests/fuzz/logring-fuzz.cpp: a stream of messages through the prefixing sink into a small
// ring, with flushes and resizes between them. The slot stays terminated inside its capacity,
// the ring keeps both markers, its write position stays in the data area on a NUL, and a flush
// leaves nothing pending.
#include "fuzz.h"

#include <zema/log.h>

#include <string.h>

namespace {

void check(const LOGINSTANCE *pLog)
{
    const LOGBUFSLOT *pSlot = pLog->pCurSlot;
    if (pSlot->cbUsed >= pSlot->cbCapacity)
        __builtin_trap();
    if (!pLog->pchRing)
        return;
    if (memcmp(pLog->pchRing, "START RING BUF\0", 16)
        || memcmp(pLog->pchRing + pLog->cbRing - 16, "\0\0\0END RING BUF", 16))
        __builtin_trap();
    const char *pchData = pLog->pchRing + 16;
    if (pLog->pchRingPos < pchData || pLog->pchRingPos >= pchData + pLog->cbRing - 32
        || *pLog->pchRingPos != '\0')
        __builtin_trap();
}

} // namespace

ZEMA_FUZZ_TARGET(pbData, cbData)
{
    if (cbData < 2 || cbData > 65536)
        return 0;
    static const char *const s_apszGroups[] = {"DEFAULT", "G1"};
    static LOGBUFSLOT s_Slot;
    s_Slot = {LOGBUFSLOT_MAGIC, 0, 1024, 0, nullptr, nullptr};
    // The first byte picks the prefix fields, line ends and buffering.
    static const uint64_t s_afOptions[] = {LOGOPT_CRLF,
                                           LOGOPT_SHOW_TID | LOGOPT_SHOW_GROUP_NUM,
                                           LOGOPT_SHOW_LEVEL | LOGOPT_SHOW_FLAGS,
                                           LOGOPT_SHOW_GROUP_NAME | LOGOPT_CRLF
                                               | LOGOPT_SHOW_UPTIME_MS,
                                           0x7DFF8010ull & ~LOGOPT_SHOW_CUSTOM,
                                           LOGOPT_BUFFERED | LOGOPT_SHOW_THREAD,
                                           LOGOPT_BUFFERED | LOGOPT_CRLF | LOGOPT_SHOW_TIME,
                                           LOGOPT_SHOW_LOCKS};
    LOGINSTANCE *pLog = nullptr;
    if (RT_FAILURE(RTLogInstanceCreate(&pLog, nullptr, s_afOptions[pbData[0] % 8], "all=~0", 2,
                                       s_apszGroups, 0, 1, &s_Slot, LOGTGT_USER, nullptr, 0, 0, 0,
                                       nullptr, nullptr)))
        return 0;
    static const char *const s_apszRings[] = {"ringbuf=4096", "ringbuf=4160", "ringbuf=8192",
                                              "ringbuf=5000"};
    RTLogApplyTargets(pLog, s_apszRings[(pbData[0] >> 3) % 4]);
    check(pLog);
    // The rest: messages separated by 0xFF; a control byte 0xFE flushes, 0xFD resizes.
    const uint8_t *pb = pbData + 1, *pbEnd = pbData + cbData;
    unsigned iRing = 0;
    while (pb < pbEnd) {
        const uint8_t *pbMsgEnd = pb;
        while (pbMsgEnd < pbEnd && *pbMsgEnd < 0xFD)
            pbMsgEnd++;
        if (pbMsgEnd > pb)
            RTLogWrite(pLog, 0, (pb[0] & 1) ? 1 : LOGGROUP_NONE, "%.*s",
                       static_cast<int>(pbMsgEnd - pb), reinterpret_cast<const char *>(pb));
        check(pLog);
        if (pbMsgEnd < pbEnd) {
            if (*pbMsgEnd == 0xFE)
                RTLogInstanceFlush(pLog);
            else if (*pbMsgEnd == 0xFD)
                RTLogApplyTargets(pLog, s_apszRings[iRing++ % 4]);
            check(pLog);
        }
        pb = pbMsgEnd + 1;
    }
    RTLogInstanceFlush(pLog);
    if (pLog->cbRingPending != 0)
        __builtin_trap();
    RTLogInstanceDestroy(pLog);
    return 0;
}
