// Runtime/common/log/logoutput.cpp: how a log call becomes bytes in an instance's targets: the
// filter and group limits, the plain and prefixing sinks, slots, the file with its rotation, the
// ring; portable.
#include "internal/file.h"
#include "internal/format.h"
#include "internal/log.h"
#include "internal/time.h"
#include "internal/utf8.h"

#include <zema/file.h>
#include <zema/format.h>
#include <zema/mem.h>
#include <zema/string.h>
#include <zema/thread.h>
#include <zema/time.h>

#include <atomic>
#include <stdio.h>
#include <string.h>

#if defined(__i386__) || defined(__x86_64__)
// The time-stamp counter and the APIC id are read directly on x86, the only processors the
// runtime targets; other hosts print zeros.
#include <cpuid.h>
#include <emmintrin.h>
#include <x86intrin.h>
#endif

namespace {

/** Free bytes a slot must have before a prefix is started there: the longest prefix fits. */
constexpr size_t kcbPrefixRoom = 272;
/** Messages are formatted into a stack buffer of this size before they reach the sink; longer
 *  ones arrive in several pieces. */
constexpr size_t kcbMessageStage = 256;
/** Room the custom prefix hook may fill. */
constexpr size_t kcchCustomPrefix = 31;
/** Names of the history files need room for ".%u" behind the log path. */
constexpr size_t kcbHistoryName = 4132;

/** Delays between the retries of opening, renaming and deleting a log file held by another
 *  program, in milliseconds; about ten seconds in all. */
constexpr uint32_t kacMsRetryDelays[] = {10,   10,   10,   20,   50,   100,  200,
                                         200,  200,  200,  500,  500,  500,  500,
                                         1000, 1000, 1000, 1000, 1000, 1000, 1000};

const char kszDropMarker[] = "\n[DROP DROP DROP]\n";
const char kszDropMarkerCrLf[] = "\r\n[DROP DROP DROP]\r\n";
const char kszRingStart[16] = "START RING BUF\0";
const char kszRingEnd[16] = {'\0', '\0', '\0', 'E', 'N', 'D', ' ', 'R',
                             'I',  'N',  'G',  ' ', 'B', 'U', 'F', '\0'};
constexpr size_t kcbRingMarker = 16;
const char kszRingFlushPreamble[] = "\n*FLUSH RING BUF*\n";

// The previous values of the relative time fields, shared by every instance. 64-bit values read
// and written atomically so the 32-bit build never sees a torn one.
std::atomic<uint64_t> g_uPrevNanoTs{0};
std::atomic<uint64_t> g_uPrevTsc{0};

std::atomic<FNRTLOGCLOCKSEC *> g_pfnClock{nullptr};
std::atomic<FNRTLOGSLEEP *> g_pfnSleep{nullptr};

uint32_t clockSec()
{
    FNRTLOGCLOCKSEC *pfn = g_pfnClock.load(std::memory_order_relaxed);
    return pfn ? pfn() : RTTimeSinceStartSec();
}

void retrySleep(uint32_t cMillies)
{
    FNRTLOGSLEEP *pfn = g_pfnSleep.load(std::memory_order_relaxed);
    if (pfn)
        pfn(cMillies);
    else
        rtLogNativeSleepMs(cMillies);
}

uint64_t readTsc()
{
#if defined(__i386__) || defined(__x86_64__)
    return __rdtsc();
#else
    return 0;
#endif
}

uint32_t readApicId()
{
#if defined(__i386__) || defined(__x86_64__)
    unsigned uEax = 0, uEbx = 0, uEcx = 0, uEdx = 0;
    if (__get_cpuid(1, &uEax, &uEbx, &uEcx, &uEdx))
        return uEbx >> 24;
#endif
    return 0;
}

/* --- Prefix field writers: each returns the position after what it wrote ---------------------- */

const char kachHex[] = "0123456789abcdef";

char *putHex(char *pch, uint64_t u, unsigned cDigits)
{
    for (unsigned i = cDigits; i-- > 0;) {
        pch[i] = kachHex[u & 0xF];
        u >>= 4;
    }
    return pch + cDigits;
}

/** The four hex digits of the low 16 bits of u as a word that, stored, reads them from the most
 *  significant on. */
inline uint32_t hex4Word(uint32_t u)
{
    uint32_t x = (u & 0x00FF) | ((u & 0xFF00) << 8);
    x = (x & 0x000F000F) | ((x & 0x00F000F0) << 4); // one nibble per byte, least significant first
    x = __builtin_bswap32(x);
    uint32_t const fLetters = ((x + 0x06060606) >> 4) & 0x01010101; // digits 10 to 15
    return x + 0x30303030 + fLetters * ('a' - '0' - 10);
}

/** Eight hex digits of the low 32 bits of u (thread and process ids, once per line): a few word
 *  operations instead of a loop. */
char *putHex8(char *pch, uint64_t u)
{
    uint32_t const uHigh = hex4Word(static_cast<uint32_t>(u) >> 16);
    uint32_t const uLow = hex4Word(static_cast<uint32_t>(u));
    memcpy(pch, &uHigh, 4);
    memcpy(pch + 4, &uLow, 4);
    return pch + 8;
}

/** Hex without padding. */
char *putHexMin(char *pch, uint32_t u)
{
    unsigned cDigits = 1;
    for (uint32_t v = u >> 4; v; v >>= 4)
        cDigits++;
    return putHex(pch, u, cDigits);
}

/** Decimal with at least cMinDigits digits, padded with chPad. */
char *putDec(char *pch, uint64_t u, unsigned cMinDigits, char chPad = '0')
{
    char achTmp[24];
    unsigned c = 0;
    do {
        achTmp[c++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    for (unsigned i = c; i < cMinDigits; i++)
        *pch++ = chPad;
    while (c)
        *pch++ = achTmp[--c];
    return pch;
}

/** Two decimal digits of a value below 100, from a pair table: the time fields are built for
 *  every line. */
char *put2(char *pch, uint32_t u)
{
    memcpy(pch, &g_RtFmtDigitPairs.ach[u * 2], 2);
    return pch + 2;
}

/** Six decimal digits of a value below 1000000. */
char *put6(char *pch, uint32_t u)
{
    pch = put2(pch, u / 10000);
    pch = put2(pch, u / 100 % 100);
    return put2(pch, u % 100);
}

/** A name of at most 16 characters padded with blanks to 8 columns, then one blank. */
char *putName(char *pch, const char *pszName)
{
    size_t cch = pszName ? strnlen(pszName, 16) : 0;
    memcpy(pch, pszName ? pszName : "", cch);
    pch += cch;
    for (; cch < 8; cch++)
        *pch++ = ' ';
    *pch++ = ' ';
    return pch;
}

char *putTimeValue(char *pch, uint64_t uNow, std::atomic<uint64_t> &uPrev, uint64_t fOptions)
{
    uint64_t u = uNow;
    if (fOptions & LOGOPT_REL_TIME) {
        uint64_t uOld = uPrev.exchange(uNow, std::memory_order_relaxed);
        u = uNow > uOld ? uNow - uOld : 0;
    }
    pch = fOptions & LOGOPT_DECIMAL ? putDec(pch, u, 16, ' ') : putHex(pch, u, 16);
    *pch++ = ' ';
    return pch;
}

/** The "hh:mm:ss" text of the last second printed, packed with that second; lines in the same
 *  second skip the calendar break-down. One 64-bit word, so every reader sees a matching pair. */
std::atomic<uint64_t> g_uTimeOfDayCache{0};
/** Tests: the clock of the time-of-day field. */
std::atomic<FNRTLOGWALLNS *> g_pfnTestWallClock{nullptr};

/** "hh:mm:ss.uuuuuu " of the wall clock in UTC. */
char *putTimeOfDay(char *pch)
{
    RTTIMESPEC Now;
    if (FNRTLOGWALLNS *pfnTest = g_pfnTestWallClock.load(std::memory_order_relaxed)) [[unlikely]]
        Now.i64Ns = pfnTest();
    else
        rtTimeWallStamp(&Now);
    uint32_t uHour, uMinute, uSecond, cUs;
    uint64_t const uCache = g_uTimeOfDayCache.load(std::memory_order_relaxed);
    // Within the cached second a product and a 32-bit division do: the 64-bit division is a
    // library call on the 32-bit product.
    uint64_t const cNsIntoSecond =
        static_cast<uint64_t>(Now.i64Ns) - (uCache >> 24) * UINT64_C(1000000000);
    if (Now.i64Ns >= 0 && uCache && cNsIntoSecond < UINT64_C(1000000000)) {
        uHour = static_cast<uint32_t>(uCache >> 16) & 0xFF;
        uMinute = static_cast<uint32_t>(uCache >> 8) & 0xFF;
        uSecond = static_cast<uint32_t>(uCache) & 0xFF;
        cUs = static_cast<uint32_t>(cNsIntoSecond) / 1000;
    } else {
        RTTIMEFIELDS Fields;
        RTTimeBreakDown(&Fields, &Now);
        uHour = Fields.hour;
        uMinute = Fields.minute;
        uSecond = Fields.second;
        cUs = Fields.nanosecond / 1000;
        if (Now.i64Ns >= 0)
            g_uTimeOfDayCache.store((static_cast<uint64_t>(Now.i64Ns) / 1000000000 << 24)
                                        | (uHour << 16) | (uMinute << 8) | uSecond,
                                    std::memory_order_relaxed);
    }
    pch = put2(pch, uHour);
    *pch++ = ':';
    pch = put2(pch, uMinute);
    *pch++ = ':';
    pch = put2(pch, uSecond);
    *pch++ = '.';
    pch = put6(pch, cUs);
    *pch++ = ' ';
    return pch;
}

const char *levelWord(uint32_t fBits)
{
    static const char *const kapszLevels[] = {
        "level 1", "level 2", "level 3", "level 4",  "level 5",  "level 6",
        "level 7", "level 8", "level 9", "level 10", "level 11", "level 12",
    };
    switch (fBits) {
    case 0:
        return "--------";
    case LOGLVL_ENABLED:
        return "enabled";
    case LOGLVL_FLOW:
        return "flow";
    case LOGLVL_WARN:
        return "warn";
    default:
        for (unsigned i = 0; i < RT_ELEMENTS(kapszLevels); i++)
            if (fBits == (LOGLVL_1 << i))
                return kapszLevels[i];
        return "????????";
    }
}

#if defined(__i386__) || defined(__x86_64__)
/** findLineFeed 16 bytes at a time, for at least 16 bytes; reads only the text (the last block
 *  ends with it). */
__attribute__((target("sse2"))) const char *findLineFeedSse2(const char *pch, size_t cb)
{
    __m128i const vLf = _mm_set1_epi8('\n');
    size_t i = 0;
    for (; i + 16 <= cb; i += 16) {
        unsigned const fMask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(&pch[i])), vLf)));
        if (fMask)
            return &pch[i] + __builtin_ctz(fMask);
    }
    if (i < cb) {
        unsigned const fMask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(&pch[cb - 16])), vLf)))
            >> (16 - (cb - i));
        if (fMask)
            return &pch[i] + __builtin_ctz(fMask);
    }
    return nullptr;
}
#endif

/** The first line feed in the cb bytes at pch, or null. Blocks at a time: messages come whole
 *  from the stage, and the C library's search is a call away (slow under Wine). */
inline const char *findLineFeed(const char *pch, size_t cb)
{
#if defined(__i386__) || defined(__x86_64__)
    // Most messages are a line of 30 to 100 bytes: on the 32-bit build the word loop below
    // works in register pairs.
    if (cb >= 16 && rtTextPathAllowed(RTTEXTPATH_SSE2) && rtTextHaveSse2())
        return findLineFeedSse2(pch, cb);
#endif
    constexpr uint64_t kOnes = UINT64_C(0x0101010101010101);
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= cb; i += sizeof(uint64_t)) {
        uint64_t u;
        memcpy(&u, &pch[i], sizeof(u));
        u ^= kOnes * '\n';
        if ((u - kOnes) & ~u & (kOnes << 7))
            break;
    }
    for (; i < cb; i++)
        if (pch[i] == '\n')
            return &pch[i];
    return nullptr;
}

struct LOGSINKCTX
{
    LOGINSTANCE *pLog;
    uint32_t fLevels;
    uint32_t iGroup;
};

/** The fields before the time of day: monotonic nanoseconds, TSC, milliseconds since start. */
__attribute__((noinline)) char *putFieldsBeforeTime(const LOGSINKCTX *pCtx, char *pch)
{
    uint64_t const fOptions = pCtx->pLog->fOptions;
    if (fOptions & LOGOPT_SHOW_NANOTS)
        pch = putTimeValue(pch, RTTimeMonotonicNs(), g_uPrevNanoTs, fOptions);
    if (fOptions & LOGOPT_SHOW_TSC)
        pch = putTimeValue(pch, readTsc(), g_uPrevTsc, fOptions);
    if (fOptions & LOGOPT_SHOW_UPTIME_MS) {
        pch = putDec(pch, RTTimeSinceStartMs(), 9);
        *pch++ = ' ';
    }
    return pch;
}

/** The fields between the time of day and the thread id: time since start, process id. */
__attribute__((noinline)) char *putFieldsBeforeTid(const LOGSINKCTX *pCtx, char *pch)
{
    uint64_t const fOptions = pCtx->pLog->fOptions;
    if (fOptions & LOGOPT_SHOW_UPTIME) {
        uint64_t cUs = RTTimeSinceStartUs();
        uint64_t cSecs = cUs / 1000000;
        pch = putDec(pch, cSecs / 3600, 2);
        *pch++ = ':';
        pch = put2(pch, static_cast<uint32_t>(cSecs / 60 % 60));
        *pch++ = ':';
        pch = put2(pch, static_cast<uint32_t>(cSecs % 60));
        *pch++ = '.';
        pch = put6(pch, static_cast<uint32_t>(cUs % 1000000));
        *pch++ = ' ';
    }
    if (fOptions & LOGOPT_SHOW_PID) {
        pch = putHex8(pch, rtLogNativeProcessId());
        *pch++ = ' ';
    }
    return pch;
}

/** The fields after the thread id: thread name, processor, custom, locks, levels, group. */
__attribute__((noinline)) char *putFieldsAfterTid(const LOGSINKCTX *pCtx, char *pch)
{
    LOGINSTANCE *pLog = pCtx->pLog;
    uint64_t const fOptions = pLog->fOptions;
    if (fOptions & LOGOPT_SHOW_THREAD)
        pch = putName(pch, RTThreadCurrentName());
    if (fOptions & LOGOPT_SHOW_CPU) {
        pch = putHex(pch, readApicId(), 2);
        *pch++ = ' ';
    }
    if ((fOptions & LOGOPT_SHOW_CUSTOM) && pLog->pfnPrefixHook) {
        size_t cch = pLog->pfnPrefixHook(pLog, pch, kcchCustomPrefix, pLog->pvPrefixHookArg);
        pch += cch < kcchCustomPrefix ? cch : kcchCustomPrefix;
        *pch++ = ' ';
    }
    if (fOptions & LOGOPT_SHOW_LOCKS) {
        RTTHREAD hSelf = RTThreadCurrentRecord();
        if (hSelf != NIL_RTTHREAD) {
            int32_t cRead = RTThreadLockCountRead(hSelf);
            int32_t cWrite =
                RTThreadLockCountWrite(hSelf)
                - static_cast<int32_t>(g_cLogLockBaseline.load(std::memory_order_seq_cst));
            auto cap = [](int32_t c) {
                return static_cast<uint32_t>(c < 0 ? 0 : c > 4095 ? 4095 : c);
            };
            pch = putHexMin(pch, cap(cRead));
            *pch++ = '/';
            pch = putHexMin(pch, cap(cWrite));
        } else {
            memcpy(pch, "?/?", 3);
            pch += 3;
        }
        *pch++ = ' ';
    }
    if (fOptions & LOGOPT_SHOW_FLAGS) {
        pch = putHex8(pch, pCtx->fLevels);
        *pch++ = ' ';
    }
    if (fOptions & LOGOPT_SHOW_GROUP_NAME) {
        const char *pszName = nullptr;
        if (pCtx->iGroup != LOGGROUP_NONE && pLog->papszGroupNames
            && pCtx->iGroup < pLog->cGroupNames)
            pszName = pLog->papszGroupNames[pCtx->iGroup];
        pch = putName(pch, pszName);
    }
    if (fOptions & LOGOPT_SHOW_GROUP_NUM) {
        if (pCtx->iGroup == LOGGROUP_NONE) {
            memcpy(pch, "-1  ", 4);
            pch += 4;
        } else {
            pch = putHex(pch, pCtx->iGroup, 3);
            *pch++ = ' ';
        }
    }
    if (fOptions & LOGOPT_SHOW_LEVEL) {
        uint32_t fMask = pCtx->fLevels; // no masks: the message's bits stand alone
        if (pLog->cGroupMasks)
            fMask = rtLogMasks(pLog)[pCtx->iGroup == LOGGROUP_NONE ? 0 : pCtx->iGroup];
        const char *pszWord = levelWord(fMask & pCtx->fLevels);
        size_t cch = strlen(pszWord);
        memcpy(pch, pszWord, cch);
        pch += cch;
        for (; cch < 8; cch++)
            *pch++ = ' ';
        *pch++ = ' ';
    }
    return pch;
}

/** Builds the prefix at pch (at least kcbPrefixRoom bytes free); returns its length. The time of
 *  day and the thread id, the prefix most instances show, are built in line; the other fields
 *  sit in three groups out of line, so the path through here stays a few cache lines long
 *  (unbuffered, every line follows a system call that leaves the caches cold). */
size_t buildPrefix(const LOGSINKCTX *pCtx, char *pchStart)
{
    constexpr uint64_t kfBeforeTime = LOGOPT_SHOW_NANOTS | LOGOPT_SHOW_TSC | LOGOPT_SHOW_UPTIME_MS;
    constexpr uint64_t kfBeforeTid = LOGOPT_SHOW_UPTIME | LOGOPT_SHOW_PID;
    constexpr uint64_t kfAfterTid = LOGOPT_SHOW_THREAD | LOGOPT_SHOW_CPU | LOGOPT_SHOW_CUSTOM
                                    | LOGOPT_SHOW_LOCKS | LOGOPT_SHOW_FLAGS | LOGOPT_SHOW_GROUP_NAME
                                    | LOGOPT_SHOW_GROUP_NUM | LOGOPT_SHOW_LEVEL;
    uint64_t const fOptions = pCtx->pLog->fOptions;
    char *pch = pchStart;
    if (fOptions & kfBeforeTime)
        pch = putFieldsBeforeTime(pCtx, pch);
    if (fOptions & LOGOPT_SHOW_TIME)
        pch = putTimeOfDay(pch);
    if (fOptions & kfBeforeTid)
        pch = putFieldsBeforeTid(pCtx, pch);
    if (fOptions & LOGOPT_SHOW_TID) {
        pch = putHex8(pch, RTThreadNativeSelf());
        *pch++ = ' ';
    }
    if (fOptions & kfAfterTid)
        pch = putFieldsAfterTid(pCtx, pch);
    return static_cast<size_t>(pch - pchStart);
}

void terminateSlot(LOGBUFSLOT *pSlot)
{
    uint32_t off = pSlot->cbUsed < pSlot->cbCapacity - 1 ? pSlot->cbUsed : pSlot->cbCapacity - 1;
    pSlot->pchText[off] = '\0';
}

size_t plainSink(void *pvArg, const char *pachChars, size_t cbChars)
{
    LOGINSTANCE *pLog = static_cast<LOGSINKCTX *>(pvArg)->pLog;
    if (cbChars == 0) {
        terminateSlot(pLog->pCurSlot);
        return 0;
    }
    size_t const cbTotal = cbChars;
    for (;;) {
        LOGBUFSLOT *pSlot = pLog->pCurSlot;
        if (pSlot->cbUsed < pSlot->cbCapacity) {
            size_t cbRoom = pSlot->cbCapacity - pSlot->cbUsed - 1;
            size_t cb = cbChars < cbRoom ? cbChars : cbRoom;
            memcpy(&pSlot->pchText[pSlot->cbUsed], pachChars, cb);
            pSlot->cbUsed += static_cast<uint32_t>(cb);
            pachChars += cb;
            cbChars -= cb;
            if (!cbChars)
                return cbTotal;
        }
        rtLogWriteOutSlot(pLog);
    }
}

size_t prefixSink(void *pvArg, const char *pachChars, size_t cbChars)
{
    auto *pCtx = static_cast<LOGSINKCTX *>(pvArg);
    LOGINSTANCE *pLog = pCtx->pLog;
    if (cbChars == 0) {
        terminateSlot(pLog->pCurSlot);
        return 0;
    }
    size_t const cbTotal = cbChars;
    bool const fCrLf = (pLog->fOptions & LOGOPT_CRLF) != 0;
    while (cbChars) {
        LOGBUFSLOT *pSlot = pLog->pCurSlot;
        size_t cbRoom = pSlot->cbCapacity - pSlot->cbUsed - 1;
        if (pLog->fAtLineStart ? cbRoom < kcbPrefixRoom : cbRoom <= 2) {
            rtLogWriteOutSlot(pLog);
            continue;
        }
        char *pchText = pSlot->pchText;
        if (pLog->fAtLineStart) {
            pLog->fAtLineStart = false;
            pSlot->cbUsed += static_cast<uint32_t>(buildPrefix(pCtx, &pchText[pSlot->cbUsed]));
            cbRoom = pSlot->cbCapacity - pSlot->cbUsed - 1;
        }
        size_t cbTake = cbChars < cbRoom ? cbChars : cbRoom;
        const char *pchLf = findLineFeed(pachChars, cbTake);
        size_t cbCopy = cbTake, cbConsume = cbTake;
        if (pchLf) {
            size_t k = static_cast<size_t>(pchLf - pachChars);
            if (!fCrLf) {
                cbCopy = cbConsume = k + 1;
                pLog->fAtLineStart = true;
            } else if (k + 2 <= cbRoom) {
                memcpy(&pchText[pSlot->cbUsed], pachChars, k);
                pchText[pSlot->cbUsed + k] = '\r';
                pchText[pSlot->cbUsed + k + 1] = '\n';
                pSlot->cbUsed += static_cast<uint32_t>(k + 2);
                pachChars += k + 1;
                cbChars -= k + 1;
                pLog->fAtLineStart = true;
                continue;
            } else {
                cbCopy = cbConsume = k; // the line feed waits for the next slot
            }
        }
        memcpy(&pchText[pSlot->cbUsed], pachChars, cbCopy);
        pSlot->cbUsed += static_cast<uint32_t>(cbCopy);
        pachChars += cbConsume;
        cbChars -= cbConsume;
    }
    return cbTotal;
}

/** Unknown conversions print nothing: the cursor moves past the character. */
size_t skipUnknownConversion(void *, PFNFMTOUTPUT, void *, const char **ppszFormat, va_list *, int,
                             int, uint32_t, char)
{
    (*ppszFormat)++;
    return 0;
}

/* --- Targets -----------------------------------------------------------------------------------
 */

/** Sends one piece of text to the stream, file and debugger targets (ring drain and slot
 *  write-out share it); the file only when fToFile. */
__attribute__((always_inline)) inline void writeToTargets(LOGINSTANCE *pLog, const char *pch,
                                                          size_t cb, bool fToFile, bool fCount)
{
    uint32_t const fTargets = pLog->fTargets;
    if (fToFile && (fTargets & LOGTGT_FILE)) {
        if (pLog->hLogFile != NIL_RTFILE) {
            rtFileWriteBytesInline(pLog->hLogFile, pch, cb); // write failures are ignored
            if (pLog->fOptions & LOGOPT_FLUSH)
                RTFileSync(pLog->hLogFile);
        }
        if (fCount && pLog->cKeepFiles)
            pLog->cbFileWritten += cb;
    }
    if (fTargets & LOGTGT_STDOUT) {
        fwrite(pch, 1, cb, stdout);
        fflush(stdout);
    }
    if (fTargets & LOGTGT_STDERR)
        fwrite(pch, 1, cb, stderr);
}

char *ringData(LOGINSTANCE *pLog)
{
    return pLog->pchRing + kcbRingMarker;
}

size_t ringDataSize(const LOGINSTANCE *pLog)
{
    return pLog->cbRing - 2 * kcbRingMarker;
}

void ringWrite(LOGINSTANCE *pLog, const char *pch, size_t cb)
{
    char *pchData = ringData(pLog);
    char *pchEnd = pchData + ringDataSize(pLog);
    char *pchPos = pLog->pchRingPos;
    pLog->cbRingPending += cb;
    while (cb) {
        size_t cbChunk = static_cast<size_t>(pchEnd - pchPos);
        if (cbChunk > cb)
            cbChunk = cb;
        memcpy(pchPos, pch, cbChunk);
        pchPos += cbChunk;
        pch += cbChunk;
        cb -= cbChunk;
        if (pchPos == pchEnd)
            pchPos = pchData;
    }
    *pchPos = '\0';
    pLog->pchRingPos = pchPos;
}

/** The ring's unread text in order, as up to two pieces; returns whether it wrapped. */
bool ringPieces(LOGINSTANCE *pLog, uint64_t cbPending, const char **ppch1, size_t *pcb1,
                const char **ppch2, size_t *pcb2)
{
    char *pchData = ringData(pLog);
    size_t const cbData = ringDataSize(pLog);
    size_t const off = static_cast<size_t>(pLog->pchRingPos - pchData);
    if (cbPending >= cbData) {
        *ppch1 = pchData + off + 1;
        *pcb1 = cbData - off - 1;
        *ppch2 = pchData;
        *pcb2 = off;
        return true;
    }
    size_t cb = static_cast<size_t>(cbPending);
    if (cb <= off) {
        *ppch1 = pchData + off - cb;
        *pcb1 = cb;
        *ppch2 = nullptr;
        *pcb2 = 0;
    } else {
        *ppch1 = pchData + cbData - (cb - off);
        *pcb1 = cb - off;
        *ppch2 = pchData;
        *pcb2 = off;
    }
    return false;
}

void ringDrain(LOGINSTANCE *pLog)
{
    uint64_t cbPending = pLog->cbRingPending;
    pLog->cbRingPending = 0;
    if (!cbPending)
        return;
    *pLog->pchRingPos = '\0';
    const char *apch[3] = {};
    size_t acb[3] = {};
    bool fWrapped = ringPieces(pLog, cbPending, &apch[1], &acb[1], &apch[2], &acb[2]);
    if (fWrapped) {
        apch[0] = kszRingFlushPreamble;
        acb[0] = sizeof(kszRingFlushPreamble) - 1;
    }
    // The debugger takes NUL-terminated text: the pieces go there through a bounded copy.
    for (unsigned i = 0; i < 3; i++) {
        if (!acb[i])
            continue;
        if (pLog->fTargets & LOGTGT_DEBUGGER) {
            char szChunk[512];
            for (size_t off = 0; off < acb[i]; off += sizeof(szChunk) - 1) {
                size_t cb = acb[i] - off < sizeof(szChunk) - 1 ? acb[i] - off : sizeof(szChunk) - 1;
                memcpy(szChunk, apch[i] + off, cb);
                szChunk[cb] = '\0';
                rtLogNativeDebugOutput(szChunk);
            }
        }
        writeToTargets(pLog, apch[i], acb[i], true, i != 0);
    }
}

int openFile(LOGINSTANCE *pLog, RTERRINFO *pErrInfo, bool fForceAppend)
{
    bool const fAppend = (pLog->fOptions & LOGOPT_APPEND) || fForceAppend;
    uint64_t fOpen =
        fAppend ? RTFOPEN_WRITE | RTFOPEN_APPEND | RTFOPEN_DENY_NONE | RTFOPEN_OPEN_OR_CREATE
                : RTFOPEN_WRITE | RTFOPEN_DENY_NONE | RTFOPEN_CREATE_NEW;
    if (!fAppend)
        RTFileRemove(pLog->szLogPath);
    if (pLog->fOptions & LOGOPT_WRITE_THROUGH)
        fOpen |= RTFOPEN_WRITE_THROUGH;
    if (pLog->fTargets & LOGTGT_SHARE_DELETE)
        fOpen = (fOpen & ~static_cast<uint64_t>(RTFOPEN_DENY_NONE)) | RTFOPEN_SHARE_DELETE;
    RTFILE hFile = NIL_RTFILE;
    int rc = RTFileOpenPath(&hFile, pLog->szLogPath, fOpen);
    for (unsigned i = 0; i < RT_ELEMENTS(kacMsRetryDelays)
                         && (rc == ERR_SHARING_CONFLICT || (rc == ERR_EXISTS_ALREADY && !fAppend));
         i++) {
        retrySleep(kacMsRetryDelays[i]);
        if (!fAppend)
            RTFileRemove(pLog->szLogPath);
        rc = RTFileOpenPath(&hFile, pLog->szLogPath, fOpen);
    }
    if (RT_FAILURE(rc)) {
        pLog->hLogFile = NIL_RTFILE;
        RTErrInfoSetF(pErrInfo, rc, "could not open file '%s' (fOpen=%#x)", pLog->szLogPath,
                      static_cast<unsigned>(fOpen));
        return rc;
    }
    pLog->hLogFile = hFile;
    uint64_t cbFile = 0;
    pLog->cbFileWritten = RT_SUCCESS(RTFileQueryLength(hFile, &cbFile)) ? cbFile : 0;
    return SUCCESS;
}

void historyName(char *pszBuf, const LOGINSTANCE *pLog, uint32_t i)
{
    if (i == 0)
        RTStrCopyBounded(pszBuf, kcbHistoryName, pLog->szLogPath);
    else
        RTStrBufPrintf(pszBuf, kcbHistoryName, "%s.%u", pLog->szLogPath, i);
}

uint32_t currentTimeSlot(const LOGINSTANCE *pLog)
{
    // A zero slot length never comes from the target words; guarded all the same, since this
    // runs on crash paths.
    uint32_t const cSecs = pLog->cSecsRotateSlot ? pLog->cSecsRotateSlot : UINT32_MAX;
    return clockSec() / cSecs;
}

void callRotateHook(LOGINSTANCE *pLog, uint32_t uPhase)
{
    uint32_t fSavedTargets = pLog->fTargets;
    pLog->fTargets = LOGTGT_FILE;
    pLog->pfnPhaseHook(pLog, uPhase, rtLogHookPrintLocked);
    pLog->fTargets = fSavedTargets;
}

void rotate(LOGINSTANCE *pLog, uint32_t uTimeSlot, bool fFirst, RTERRINFO *pErrInfo,
            int *prcOpen = nullptr)
{
    if (pLog->cbFileWritten == 0)
        pLog->uCurTimeSlot = uTimeSlot;
    if (pLog->cbFileWritten < pLog->cbRotateSize && uTimeSlot == pLog->uCurTimeSlot)
        return;

    uint64_t const fSavedOptions = pLog->fOptions;
    pLog->fOptions |= LOGOPT_DISABLED;
    uint32_t const cKeep = pLog->cKeepFiles;
    pLog->cKeepFiles = 0;

    if (pLog->hLogFile != NIL_RTFILE) {
        if (!fFirst && pLog->pfnPhaseHook)
            callRotateHook(pLog, LOGHOOK_BEFORE_ROTATE);
        RTFileCloseHandle(pLog->hLogFile);
        pLog->hLogFile = NIL_RTFILE;
    }

    bool fLiveKept = false;
    if (cKeep > 0) {
        char szOld[kcbHistoryName], szNew[kcbHistoryName];
        for (uint32_t i = cKeep; i-- > 0;) {
            historyName(szOld, pLog, i);
            historyName(szNew, pLog, i + 1);
            int rc = RTFileMoveName(szOld, szNew, RTFILEMOVE_REPLACE);
            for (unsigned iTry = 0;
                 rc == ERR_SHARING_CONFLICT && iTry < RT_ELEMENTS(kacMsRetryDelays); iTry++) {
                retrySleep(kacMsRetryDelays[iTry]);
                rc = RTFileMoveName(szOld, szNew, RTFILEMOVE_REPLACE);
            }
            if (rc == ERR_NO_SUCH_FILE)
                RTFileRemove(szNew);
            else if (RT_FAILURE(rc) && i == 0)
                fLiveKept = true;
        }
        for (uint32_t i = cKeep + 1;; i++) {
            historyName(szOld, pLog, i);
            if (RT_FAILURE(RTFileRemove(szOld)))
                break;
        }
    }

    pLog->cbFileWritten = 0;
    pLog->uCurTimeSlot = uTimeSlot;
    // The live file could not be moved aside: overwriting it would destroy the log, so it is
    // continued instead.
    int rc = openFile(pLog, pErrInfo, fLiveKept);
    if (prcOpen)
        *prcOpen = rc;
    if (!fFirst && pLog->pfnPhaseHook && pLog->hLogFile != NIL_RTFILE)
        callRotateHook(pLog, LOGHOOK_AFTER_ROTATE);

    pLog->cKeepFiles = cKeep;
    pLog->fOptions = fSavedOptions;
}

int lockInstance(LOGINSTANCE *pLog)
{
    int rc = rtLogCheck(pLog);
    if (RT_SUCCESS(rc) && pLog->hLock)
        rc = RTSpinMutexTake(pLog->hLock);
    return rc;
}

void unlockInstance(LOGINSTANCE *pLog)
{
    if (pLog->hLock)
        RTSpinMutexGive(pLog->hLock);
}

/** The write-out, inlined into the unbuffered message's path: the fewer frames the system
 *  call returns through, the fewer mispredicted returns follow it. */
__attribute__((always_inline)) inline void writeOutSlot(LOGINSTANCE *pLog)
{
    LOGBUFSLOT *pSlot = pLog->pCurSlot;
    uint32_t cb = pSlot->cbUsed;
    if (!cb || !RT_VALID_PTR(pSlot->pchText) || !pSlot->cbCapacity)
        return;
    if (cb > pSlot->cbCapacity - 1)
        cb = pSlot->cbCapacity - 1;

    // Unbuffered, this follows every message: the common path runs straight through.
    if ((pLog->fTargets & LOGTGT_RING) && pLog->pchRing) [[unlikely]] {
        ringWrite(pLog, pSlot->pchText, cb);
        pSlot->cbUsed = 0;
        pSlot->pchText[0] = '\0';
        return;
    }
    if (pLog->fTargets & LOGTGT_DEFER_FILE) [[unlikely]] {
        uint32_t const cbHalf = pSlot->cbCapacity / 2;
        if (cb <= cbHalf)
            return;
        bool fCrLf = (pLog->fOptions & LOGOPT_CRLF) != 0;
        const char *pszMarker = fCrLf ? kszDropMarkerCrLf : kszDropMarker;
        size_t cchMarker = fCrLf ? sizeof(kszDropMarkerCrLf) - 1 : sizeof(kszDropMarker) - 1;
        memcpy(&pSlot->pchText[cbHalf], pszMarker, cchMarker);
        pSlot->cbUsed = cbHalf + static_cast<uint32_t>(cchMarker);
        pSlot->pchText[pSlot->cbUsed] = '\0';
        return;
    }

    pSlot->pchText[cb] = '\0';
    if (pLog->fTargets & LOGTGT_DEBUGGER) [[unlikely]]
        rtLogNativeDebugOutput(pSlot->pchText);
    writeToTargets(pLog, pSlot->pchText, cb, !(pLog->fTargets & LOGTGT_RING), true);

    if (pLog->pfnSlotFull) [[unlikely]] {
        if (pSlot->pShared)
            pSlot->pShared->cbUsed = cb;
        if (!pLog->pfnSlotFull(pLog, pSlot)) {
            pLog->iCurSlot = static_cast<uint8_t>((pLog->iCurSlot + 1u) % pLog->cSlots);
            pLog->pCurSlot = &pLog->paSlots[pLog->iCurSlot];
        }
    }
    pSlot = pLog->pCurSlot;
    pSlot->cbUsed = 0;
    if (pSlot->pShared)
        pSlot->pShared->cbUsed = 0;
    pSlot->pchText[0] = '\0';

    if (pLog->cKeepFiles > 0 && (pLog->fTargets & LOGTGT_FILE))
        rotate(pLog, currentTimeSlot(pLog), false, nullptr);
}

/** A message formatted in place: the stage lies in the slot behind a prefix built beforehand, so
 *  a one-line message is neither copied nor searched piece by piece. The first text the stage
 *  passes on is already where the sink would put it; only a line feed inside it, or the text
 *  beyond the stage, still goes through the sink, by way of the stack stage. */
struct LOGINPLACE
{
    LOGSINKCTX Ctx;
    RTFMTSTAGE *pStage;
    char *pchAside;   ///< the stack stage everything after the first text goes through
    uint32_t offLine; ///< the slot's fill before the prefix: an empty message leaves it so
    uint32_t offText; ///< where the stage starts, behind the prefix
    bool fInPlace;    ///< the stage still lies in the slot
};

size_t inPlaceSink(void *pvArg, const char *pachChars, size_t cbChars)
{
    auto *p = static_cast<LOGINPLACE *>(pvArg);
    if (!p->fInPlace) {
        if (!cbChars) { // the end call
            terminateSlot(p->Ctx.pLog->pCurSlot);
            return 0;
        }
        return prefixSink(&p->Ctx, pachChars, cbChars);
    }
    p->fInPlace = false;
    p->pStage->pchBuf = p->pchAside;
    LOGINSTANCE *pLog = p->Ctx.pLog;
    LOGBUFSLOT *pSlot = pLog->pCurSlot;
    if (!cbChars) { // nothing to print: the prefix is not due after all
        pSlot->cbUsed = p->offLine;
        return prefixSink(&p->Ctx, nullptr, 0);
    }
    pSlot->cbUsed = p->offText; // text follows: the prefix stays
    pLog->fAtLineStart = false;
    if (pachChars != &pSlot->pchText[p->offText]) // a piece too large for the stage came first
        return prefixSink(&p->Ctx, pachChars, cbChars);
    // pachChars is the stage's text in the slot. The sink would copy it up to and with its
    // first line feed right here.
    const char *pchLf = findLineFeed(pachChars, cbChars);
    size_t const cbLine = pchLf ? static_cast<size_t>(pchLf - pachChars) + 1 : cbChars;
    pLog->fAtLineStart = pchLf != nullptr;
    pSlot->cbUsed = p->offText + static_cast<uint32_t>(cbLine);
    if (cbLine < cbChars) { // the rest moves aside first: the sink writes where it lies
        memcpy(p->pchAside, &pachChars[cbLine], cbChars - cbLine);
        prefixSink(&p->Ctx, p->pchAside, cbChars - cbLine);
    }
    return cbChars;
}

/** Formats a message into the current slot (rtLogWriteLocked up to the write-out). */
void formatLocked(LOGINSTANCE *pLog, uint32_t fLevels, uint32_t iGroup, const char *pszFormat,
                  va_list args)
{
    // The fields whose building has effects beyond the slot: they wait for the first character.
    constexpr uint64_t kfLazyPrefix = LOGOPT_SHOW_NANOTS | LOGOPT_SHOW_TSC | LOGOPT_SHOW_CUSTOM;
    LOGBUFSLOT *pSlot = pLog->pCurSlot;
    if (pSlot->pShared && pSlot->pShared->fConsumed) {
        pSlot->pShared->fConsumed = 0;
        pSlot->cbUsed = 0;
    }
    uint64_t const fOptions = pLog->fOptions;
    // Staged, a message reaches the sink in one piece, searched for line feeds and copied
    // once, instead of in one sink call per literal run and number.
    char achStage[kcbMessageStage];
    va_list argsCopy;
    va_copy(argsCopy, args);
    if ((fOptions & LOGOPT_PREFIX_MASK) && !(fOptions & (LOGOPT_CRLF | kfLazyPrefix))
        && pSlot->cbCapacity - pSlot->cbUsed - 1 >= kcbPrefixRoom + kcbMessageStage) {
        LOGINPLACE InPlace = {{pLog, fLevels, iGroup}, nullptr, achStage, pSlot->cbUsed, 0, true};
        uint32_t offText = pSlot->cbUsed;
        if (pLog->fAtLineStart)
            offText += static_cast<uint32_t>(buildPrefix(&InPlace.Ctx, &pSlot->pchText[offText]));
        InPlace.offText = offText;
        RTFMTSTAGE Stage = {&pSlot->pchText[offText], sizeof(achStage), 0, inPlaceSink, &InPlace};
        InPlace.pStage = &Stage;
        rtFormatStagedV(&Stage, skipUnknownConversion, nullptr, pszFormat, &argsCopy);
    } else {
        LOGSINKCTX Ctx = {pLog, fLevels, iGroup};
        RTFMTSTAGE Stage = {achStage, sizeof(achStage), 0,
                            fOptions & LOGOPT_PREFIX_MASK ? prefixSink : plainSink, &Ctx};
        rtFormatStagedV(&Stage, skipUnknownConversion, nullptr, pszFormat, &argsCopy);
    }
    va_end(argsCopy);
}

#if defined(__i386__) || defined(__x86_64__)
/** The message most instances write: a line of literal text, numbers and strings (see
 *  rtFormatLineSse2) behind at most the time of day and the thread id, into a slot of its own
 *  with room. Built straight into the slot in one pass, with the prefix's fields in line; false,
 *  with nothing changed, when the instance or the message needs the general path. */
__attribute__((target("sse2"))) bool writeLineFast(LOGINSTANCE *pLog, const char *pszFormat,
                                                   va_list args)
{
    constexpr uint64_t kfFastPrefix = LOGOPT_SHOW_TIME | LOGOPT_SHOW_TID;
    // The room asked for below holds this path's prefix ("hh:mm:ss.uuuuuu " and "tttttttt "),
    // the message and the scratch the line formatter may store behind its end.
    static_assert(kcbPrefixRoom >= 16 + 9 + RTFMT_LINE_SLACK, "the fast line's room");
    uint64_t const fOptions = pLog->fOptions;
    LOGBUFSLOT *pSlot = pLog->pCurSlot;
    if ((fOptions & LOGOPT_PREFIX_MASK & ~kfFastPrefix) || pSlot->pShared
        || pSlot->cbCapacity - pSlot->cbUsed - 1 < kcbPrefixRoom + kcbMessageStage)
        return false;
    char *const pchLine = &pSlot->pchText[pSlot->cbUsed];
    char *pch = pchLine;
    if ((fOptions & kfFastPrefix) && pLog->fAtLineStart) {
        if (fOptions & LOGOPT_SHOW_TIME)
            pch = putTimeOfDay(pch);
        if (fOptions & LOGOPT_SHOW_TID) {
            pch = putHex8(pch, RTThreadNativeSelf());
            *pch++ = ' ';
        }
    }
    va_list argsCopy;
    va_copy(argsCopy, args);
    bool fLineEnd;
    char *const pchEnd = rtFormatLineSse2(pch, kcbMessageStage, pszFormat, &argsCopy, &fLineEnd);
    va_end(argsCopy);
    if (!pchEnd || pchEnd == pch) // an empty message leaves even the prefix out
        return false;
    if (fOptions & kfFastPrefix)
        pLog->fAtLineStart = fLineEnd;
    pSlot->cbUsed += static_cast<uint32_t>(pchEnd - pchLine);
    *pchEnd = '\0';
    return true;
}
#endif

/** Whether writeLineFast may be tried: the processor has the path, and no test forces a
 *  lesser one. */
inline bool fastLineAllowed()
{
#if defined(__i386__) || defined(__x86_64__)
    return rtTextPathAllowed(RTTEXTPATH_SSE2) && rtTextHaveSse2();
#else
    return false;
#endif
}

/** The end of a message: unbuffered, the slot is written out. Inline, so the write-out runs in
 *  the caller's frame. */
__attribute__((always_inline)) inline void finishLocked(LOGINSTANCE *pLog)
{
    LOGBUFSLOT *pSlot = pLog->pCurSlot;
    if (!(pLog->fOptions & LOGOPT_BUFFERED) && pSlot->cbUsed)
        writeOutSlot(pLog);
    else if (pSlot->pShared)
        pSlot->pShared->cbUsed = pSlot->cbUsed;
}

void writeLocked(LOGINSTANCE *pLog, uint32_t fLevels, uint32_t iGroup, const char *pszFormat,
                 va_list args)
{
    formatLocked(pLog, fLevels, iGroup, pszFormat, args);
    finishLocked(pLog);
}

void writeLockedF(LOGINSTANCE *pLog, uint32_t fLevels, uint32_t iGroup, const char *pszFormat, ...)
{
    va_list va;
    va_start(va, pszFormat);
    writeLocked(pLog, fLevels, iGroup, pszFormat, va);
    va_end(va);
}

} // namespace

void rtLogWriteOutSlot(LOGINSTANCE *pLog)
{
    writeOutSlot(pLog);
}

int rtLogOpenWithHistory(LOGINSTANCE *pLog, RTERRINFO *pErrInfo)
{
    // The file starts in the current time slot: starting it in slot 0 would rotate a file that
    // holds only the first message out at the first write-out of a logger created later than
    // one slot after start, pushing the oldest kept log out of the history early.
    uint32_t const uSlot = currentTimeSlot(pLog);
    if (pLog->fOptions & LOGOPT_APPEND) {
        int rc = openFile(pLog, pErrInfo, false);
        rotate(pLog, uSlot, true, pErrInfo);
        return rc;
    }
    pLog->cbFileWritten = UINT64_MAX; // forces the rotation, which opens the file
    int rc = SUCCESS;
    rotate(pLog, uSlot, true, pErrInfo, &rc);
    if (pLog->hLogFile == NIL_RTFILE) {
        pLog->cbFileWritten = 0;
        return RT_FAILURE(rc) ? rc : ERR_GENERAL_IO_FAILURE;
    }
    return SUCCESS;
}

int rtLogRingResize(LOGINSTANCE *pLog, uint32_t cbRing, bool fForce)
{
    if (!pLog->fReady && !fForce) {
        pLog->cbRing = cbRing; // kept for the ring creation sets up
        return SUCCESS;
    }
    bool fLocked = pLog->fReady;
    if (fLocked) {
        int rc = lockInstance(pLog);
        if (RT_FAILURE(rc))
            return rc;
    }
    if (cbRing == 0)
        cbRing = LOG_RING_DEFAULT;
    int rc = SUCCESS;
    if (cbRing != pLog->cbRing || !pLog->pchRing) {
        auto *pchNew = static_cast<char *>(RTMemBlockAllocZ(cbRing, RTLOG_TAG_RING));
        if (!pchNew) {
            rc = ERR_OUT_OF_MEMORY;
        } else {
            size_t const cbNewData = cbRing - 2 * kcbRingMarker;
            char *pchNewData = pchNew + kcbRingMarker;
            size_t cbKept = 0;
            if (pLog->pchRing) {
                // The newest bytes move to the start of the new data area in order; new space
                // stays zeroed and the pending count never exceeds what was kept.
                const char *pch1, *pch2;
                size_t cb1, cb2;
                ringPieces(pLog, ringDataSize(pLog), &pch1, &cb1, &pch2, &cb2);
                size_t cbRoom = cbNewData - 1;
                if (cb2 > cbRoom) {
                    pch2 += cb2 - cbRoom;
                    cb2 = cbRoom;
                }
                if (cb1 + cb2 > cbRoom) {
                    pch1 += cb1 + cb2 - cbRoom;
                    cb1 = cbRoom - cb2;
                }
                memcpy(pchNewData, pch1, cb1);
                memcpy(pchNewData + cb1, pch2, cb2);
                cbKept = cb1 + cb2;
                // A new ring filled with kept text that still lost pending bytes counts as
                // wrapped, so its drain keeps the preamble; otherwise the pending count is
                // capped at what was kept (never reaching the zeroed new space).
                if (pLog->cbRingPending > cbKept)
                    pLog->cbRingPending = cbKept == cbRoom ? cbNewData : cbKept;
                RTMemBlockFree(pLog->pchRing);
            }
            memcpy(pchNew, kszRingStart, kcbRingMarker);
            memcpy(pchNew + cbRing - kcbRingMarker, kszRingEnd, kcbRingMarker);
            pLog->pchRing = pchNew;
            pLog->pchRingPos = pchNewData + cbKept;
            pLog->cbRing = cbRing;
        }
    }
    if (fLocked)
        unlockInstance(pLog);
    return rc;
}

int rtLogHookPrintLocked(LOGINSTANCE *pLog, const char *pszFormat, ...)
{
    va_list va;
    va_start(va, pszFormat);
    writeLocked(pLog, 0, LOGGROUP_NONE, pszFormat, va);
    va_end(va);
    return SUCCESS;
}

namespace {

/** RTLogWriteV, inlined into both entries for the same reason as the file write (see
 *  rtFileWriteBytesInline). */
__attribute__((always_inline)) inline int
logWriteV(LOGINSTANCE *pLog, uint32_t fLevels, uint32_t iGroup, const char *pszFormat, va_list args)
{
    pLog = rtLogResolve(pLog);
    if (!pLog)
        return INF_NO_LOGGER;
    int rc = rtLogCheck(pLog);
    if (RT_FAILURE(rc))
        return rc;
    if (iGroup != LOGGROUP_NONE && iGroup >= pLog->cGroupMasks)
        iGroup = 0;
    if ((pLog->fOptions & LOGOPT_DISABLED) || !pLog->fTargets || !pszFormat || !*pszFormat)
        return INF_LOG_SUPPRESSED;
    // An instance without groups has no masks: its messages count as group 0 and pass.
    bool const fHasMask = iGroup != LOGGROUP_NONE && pLog->cGroupMasks;
    uint32_t const fNeeded = fLevels | LOGLVL_ENABLED;
    if (fHasMask && (rtLogMasks(pLog)[iGroup] & fNeeded) != fNeeded)
        return INF_LOG_SUPPRESSED;
    if (pLog->hLock) {
        rc = RTSpinMutexTake(pLog->hLock);
        if (RT_FAILURE(rc))
            return rc;
    }
    if (fHasMask && pLog->pacGroupCount && (rtLogMasks(pLog)[iGroup] & LOGLVL_RESTRICT))
        [[unlikely]] {
        uint32_t c = ++pLog->pacGroupCount[iGroup];
        if (c <= pLog->cMaxPerGroup) {
            writeLocked(pLog, fLevels, iGroup, pszFormat, args);
            if (c == pLog->cMaxPerGroup) {
                const char *pszName = pLog->papszGroupNames && iGroup < pLog->cGroupNames
                                          ? pLog->papszGroupNames[iGroup]
                                          : nullptr;
                if (pszName)
                    writeLockedF(pLog, fLevels, iGroup,
                                 "%u messages from group %s (#%u), muting it.\n", c, pszName,
                                 iGroup);
                else
                    writeLockedF(pLog, fLevels, iGroup, "%u messages from group #%u, muting it.\n",
                                 c, iGroup);
            }
        } else {
            pLog->pacGroupCount[iGroup]--;
        }
    } else {
        // The common line in the straight path, the general one beside it.
        bool fWritten = false;
#if defined(__i386__) || defined(__x86_64__)
        fWritten = __builtin_expect(fastLineAllowed(), 1)
                   && __builtin_expect(writeLineFast(pLog, pszFormat, args), 1);
#endif
        if (!fWritten) [[unlikely]]
            formatLocked(pLog, fLevels, iGroup, pszFormat, args);
        finishLocked(pLog);
    }
    unlockInstance(pLog);
    return SUCCESS;
}

} // namespace

int RTLogWriteV(LOGINSTANCE *pLog, uint32_t fLevels, uint32_t iGroup, const char *pszFormat,
                va_list args)
{
    return logWriteV(pLog, fLevels, iGroup, pszFormat, args);
}

int RTLogWrite(LOGINSTANCE *pLog, uint32_t fLevels, uint32_t iGroup, const char *pszFormat, ...)
{
    va_list va;
    va_start(va, pszFormat);
#ifdef __OPTIMIZE_SIZE__
    // Built for size (the release stub) the path is there once, a frame further down.
    int rc = RTLogWriteV(pLog, fLevels, iGroup, pszFormat, va);
#else
    int rc = logWriteV(pLog, fLevels, iGroup, pszFormat, va);
#endif
    va_end(va);
    return rc;
}

void RTLogPrintV(const char *pszFormat, va_list args)
{
    RTLogWriteV(nullptr, 0, LOGGROUP_NONE, pszFormat, args);
}

void RTLogPrint(const char *pszFormat, ...)
{
    va_list va;
    va_start(va, pszFormat);
    RTLogPrintV(pszFormat, va);
    va_end(va);
}

void RTLogReleasePrintV(const char *pszFormat, va_list args)
{
    if (LOGINSTANCE *pLog = RTLogReleasePeek())
        RTLogWriteV(pLog, 0, LOGGROUP_NONE, pszFormat, args);
}

void RTLogReleasePrint(const char *pszFormat, ...)
{
    va_list va;
    va_start(va, pszFormat);
    RTLogReleasePrintV(pszFormat, va);
    va_end(va);
}

int rtLogBoundPrintTarget(LOGINSTANCE *pLog, void *, const char *pszFormat, ...)
{
    va_list va;
    va_start(va, pszFormat);
    int rc = RTLogWriteV(pLog, 0, LOGGROUP_NONE, pszFormat, va);
    va_end(va);
    return rc;
}

int RTLogInstanceFlush(LOGINSTANCE *pLog)
{
    pLog = rtLogResolve(pLog);
    if (!pLog)
        return INF_NO_LOGGER;
    int rc = lockInstance(pLog);
    if (RT_FAILURE(rc))
        return rc;
    if (pLog->pCurSlot->cbUsed || (pLog->fTargets & LOGTGT_RING)) {
        rtLogWriteOutSlot(pLog);
        if ((pLog->fTargets & LOGTGT_RING) && pLog->pchRing)
            ringDrain(pLog);
    }
    unlockInstance(pLog);
    return SUCCESS;
}

FNRTLOGCLOCKSEC *rtLogTestSetClock(FNRTLOGCLOCKSEC *pfnClock)
{
    return g_pfnClock.exchange(pfnClock, std::memory_order_seq_cst);
}

FNRTLOGWALLNS *rtLogTestSetWallClock(FNRTLOGWALLNS *pfnWallNs)
{
    return g_pfnTestWallClock.exchange(pfnWallNs, std::memory_order_seq_cst);
}

FNRTLOGSLEEP *rtLogTestSetSleep(FNRTLOGSLEEP *pfnSleep)
{
    return g_pfnSleep.exchange(pfnSleep, std::memory_order_seq_cst);
}
