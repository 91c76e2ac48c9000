// Runtime/common/log/log.cpp: logger instances, their three configuration languages and the
// process-wide instance pointers; portable.
#include "internal/err.h"
#include "internal/log.h"

#include <zema/assert.h>
#include <zema/env.h>
#include <zema/format.h>
#include <zema/mem.h>
#include <zema/path.h>
#include <zema/string.h>
#include <zema/thread.h>

#include <atomic>
#include <string.h>

// Builds logger instances, each one zeroed block holding the instance, its group masks, optional
// counters and those slot records and buffers the caller did not supply, and keeps process-wide
// pointers to a default and a release instance. Creation settles the arguments, then lets the
// environment override them, and only then opens the file, sets up the ring and makes the lock.
// Destruction silences the instance under its lock, writes out pending text and closes the file
// before the memory goes. Three text parsers, for flag words, targets and group masks, change an
// instance in place and serve creation as well as later calls.
std::atomic<LOGINSTANCE *> g_pLogDefault{nullptr};
// Null means there is no release logger. RTLogReleaseSet exchanges the pointer, and the acquire
// loads that read it then see the fields written before the exchange.
std::atomic<LOGINSTANCE *> g_pLogRelease{nullptr};
// What holding a log lock adds to a thread's write-lock count, as measured by the latest creation
// that had both a lock and a thread record.
std::atomic<uint32_t> g_cLogLockBaseline{0};

namespace {

constexpr uint64_t kcbAlign = 64;

// Rounds up to the next multiple of 64: 1 gives 64, 64 stays 64, 65 gives 128. The mask works only
// while kcbAlign is a power of two.
constexpr uint64_t alignUp(uint64_t cb)
{
    return (cb + kcbAlign - 1) & ~(kcbAlign - 1);
}

bool isBlank(char ch)
{
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
    // The terminator is no blank, which is what stops skipBlanks at the end of the text.
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

bool isAlnum(char ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

char toLower(char ch)
{
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + ('a' - 'A')) : ch;
}

char toUpper(char ch)
{
    return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - ('a' - 'A')) : ch;
}

const char *skipBlanks(const char *psz)
{
    while (isBlank(*psz))
        psz++;
    return psz;
}

/** The offset of the first slot buffer behind the masks and counters. */
uint64_t rtLogFixedSize(uint32_t cGroups, uint64_t fOptions)
{
    // The 4ull factor makes the product 64 bits wide, so a large group count cannot wrap it.
    uint64_t cb = offsetof(LOGINSTANCE, afGroupMask) + 4ull * cGroups;
    if (fOptions & LOGOPT_GROUP_LIMITS)
        cb += 4ull * cGroups;
    // With few groups the masks can end before the declared end of the struct; the block must
    // still cover the whole struct.
    if (cb < sizeof(LOGINSTANCE))
        cb = sizeof(LOGINSTANCE);
    return alignUp(cb);
}

/* --- Option words ------------------------------------------------------------------------------
 */

struct LOGOPTWORD
{
    const char *pszWord;
    uint8_t cchWord;
    bool fInverted;     ///< the plain word clears the bits
    // Tested against the instance's fTargets when the word is read. A locked word is still
    // consumed, it just changes nothing; 0 means the word is always effective.
    uint32_t fLockedBy; ///< target bit that makes the word ineffective
    uint64_t fOption;
};

// sizeof(w) - 1 is the word's length without its terminator, which holds only for a string
// literal; a pointer would give the pointer's size.
#define OPT(w, inv, lock, bits)                                                                    \
    {                                                                                              \
        w, sizeof(w) - 1, inv, lock, bits                                                          \
    }
/** Searched in this order, each word over its own length: the longer of two words sharing a
 *  beginning comes first ("timeprog" before "time", "tsc" before "ts"). */
const LOGOPTWORD kaOptWords[] = {
    OPT("disabled", false, 0, LOGOPT_DISABLED),
    OPT("enabled", true, 0, LOGOPT_DISABLED),
    OPT("buffered", false, 0, LOGOPT_BUFFERED),
    OPT("unbuffered", true, 0, LOGOPT_BUFFERED),
    OPT("usecrlf", false, 0, LOGOPT_CRLF),
    OPT("uself", true, 0, LOGOPT_CRLF),
    OPT("append", false, LOGTGT_FIXED_NAME, LOGOPT_APPEND),
    OPT("overwrite", true, LOGTGT_FIXED_NAME, LOGOPT_APPEND),
    OPT("rel", false, 0, LOGOPT_REL_TIME),
    OPT("abs", true, 0, LOGOPT_REL_TIME),
    OPT("dec", false, 0, LOGOPT_DECIMAL),
    OPT("hex", true, 0, LOGOPT_DECIMAL),
    OPT("writethru", false, 0, LOGOPT_WRITE_THROUGH),
    OPT("writethrough", false, 0, LOGOPT_WRITE_THROUGH),
    OPT("flush", false, 0, LOGOPT_FLUSH),
    OPT("lockcnts", false, 0, LOGOPT_SHOW_LOCKS),
    OPT("cpuid", false, 0, LOGOPT_SHOW_CPU),
    OPT("pid", false, 0, LOGOPT_SHOW_PID),
    OPT("flagno", false, 0, LOGOPT_SHOW_FLAGS),
    OPT("flag", false, 0, LOGOPT_SHOW_GROUP_NAME),
    OPT("groupno", false, 0, LOGOPT_SHOW_GROUP_NUM),
    OPT("group", false, 0, LOGOPT_SHOW_LEVEL),
    OPT("tid", false, 0, LOGOPT_SHOW_TID),
    OPT("thread", false, 0, LOGOPT_SHOW_THREAD),
    OPT("custom", false, 0, LOGOPT_SHOW_CUSTOM),
    OPT("timeprog", false, 0, LOGOPT_SHOW_UPTIME),
    OPT("time", false, 0, LOGOPT_SHOW_TIME),
    OPT("msprog", false, 0, LOGOPT_SHOW_UPTIME_MS),
    OPT("tsc", false, 0, LOGOPT_SHOW_TSC),
    OPT("ts", false, 0, LOGOPT_SHOW_NANOTS),
};
#undef OPT

/* --- Target words ------------------------------------------------------------------------------
 */

enum class TgtValue : uint8_t
{
    // The word takes no value; giving it one with ':' or '=' is an error.
    None,
    File,
    Dir,
    History,
    HistSize,
    // In seconds, kept in cSecsRotateSlot.
    HistTime,
    Ring,
};

struct LOGTGTWORD
{
    const char *pszWord;
    uint8_t cchWord;
    // Bits set by the plain word and cleared by its "no" form. It is 0 for the history words,
    // which only carry a value.
    uint32_t fTarget;
    TgtValue enmValue;
};

#define TGT(w, bits, val)                                                                          \
    {                                                                                              \
        w, sizeof(w) - 1, bits, TgtValue::val                                                      \
    }
// No word here is the beginning of another, so the order does not matter. Keep it so when adding
// one, because findTargetWord takes the first entry whose letters match. "dir" turns on the file
// target just as "file" does.
const LOGTGTWORD kaTgtWords[] = {
    TGT("file", LOGTGT_FILE, File),
    TGT("dir", LOGTGT_FILE, Dir),
    TGT("history", 0, History),
    TGT("histsize", 0, HistSize),
    TGT("histtime", 0, HistTime),
    TGT("ringbuf", LOGTGT_RING, Ring),
    TGT("stdout", LOGTGT_STDOUT, None),
    TGT("stderr", LOGTGT_STDERR, None),
    TGT("debugger", LOGTGT_DEBUGGER, None),
    TGT("com", LOGTGT_SERIAL, None),
    TGT("nodeny", LOGTGT_SHARE_DELETE, None),
    TGT("user", LOGTGT_USER, None),
};
#undef TGT

// Compares only the word's own length, so "files" finds "file". Where the end of the word matters,
// startsTargetWord checks the character behind it.
const LOGTGTWORD *findTargetWord(const char *psz)
{
    for (const auto &w : kaTgtWords)
        if (!strncmp(psz, w.pszWord, w.cchWord))
            return &w;
    return nullptr;
}

/** True when psz starts with a target word (optionally after "no") that ends at the end of the
 *  text, a blank, ':', '=' or ';': such a word ends a value's trailing blanks. */
bool startsTargetWord(const char *psz)
{
    // The whole text is tried before "no" is taken off, so "nodeny" is found as the word it is and
    // not looked up as "deny".
    const LOGTGTWORD *pWord = findTargetWord(psz);
    if (!pWord && psz[0] == 'n' && psz[1] == 'o')
        pWord = findTargetWord(psz + 2), psz += 2;
    if (!pWord)
        return false;
    char ch = psz[pWord->cchWord];
    return ch == '\0' || isBlank(ch) || ch == ':' || ch == '=' || ch == ';';
}

/** Finds the end of a target value starting at psz: the next ';' or the end of the text, or the
 *  start of a run of blanks followed by ';' or by a target word. */
const char *targetValueEnd(const char *psz)
{
    // In "file=/tmp/my log.txt nodeny" the first blank is followed by "log.txt", no target word,
    // so the scan goes on; the second is followed by "nodeny" and ends the value at "/tmp/my
    // log.txt".
    for (;;) {
        char ch = *psz;
        if (ch == '\0' || ch == ';')
            return psz;
        if (isBlank(ch)) {
            const char *pszAfter = skipBlanks(psz);
            if (*pszAfter == ';' || (*pszAfter != '\0' && startsTargetWord(pszAfter)))
                return psz;
            if (*pszAfter == '\0')
                return pszAfter; // blanks at the very end belong to the value
            psz = pszAfter;
            continue;
        }
        psz++;
    }
}

/** A number value must convert cleanly: a parser warning (overflow, dropped sign) is a failure
 *  as well, and the caller keeps its field unchanged. */
int cleanNumberStatus(int rc)
{
    // SUCCESS and real failures pass through. What is left is a success code with a warning, and
    // that becomes an error.
    if (rc == SUCCESS || RT_FAILURE(rc))
        return rc;
    return ERR_VALUE_OUT_OF_BOUNDS;
}

/* --- Group specifications ----------------------------------------------------------------------
 */

struct LOGLVLWORD
{
    const char *pszWord;
    uint8_t cchWord;
    uint32_t fLevels;
};

#define LVL(w, bits)                                                                               \
    {                                                                                              \
        w, sizeof(w) - 1, bits                                                                     \
    }
// The order is free here, unlike in kaOptWords: levelSuffixBits also demands that no letter or
// digit follows, so "e" does not match the start of "enabled", nor "l1" that of "l12".
const LOGLVLWORD kaLevelWords[] = {
    LVL("eo", LOGLVL_ENABLED),
    LVL("enabledonly", LOGLVL_ENABLED),
    LVL("e", LOGLVL_ENABLED | LOGLVL_WARN | LOGLVL_1),
    LVL("enabled", LOGLVL_ENABLED | LOGLVL_WARN | LOGLVL_1),
    LVL("l1", LOGLVL_1),
    LVL("level1", LOGLVL_1),
    LVL("l", LOGLVL_2),
    LVL("l2", LOGLVL_2),
    LVL("level2", LOGLVL_2),
    LVL("l3", LOGLVL_3),
    LVL("level3", LOGLVL_3),
    LVL("l4", LOGLVL_4),
    LVL("level4", LOGLVL_4),
    LVL("l5", LOGLVL_5),
    LVL("level5", LOGLVL_5),
    LVL("l6", LOGLVL_6),
    LVL("level6", LOGLVL_6),
    LVL("l7", LOGLVL_7),
    LVL("level7", LOGLVL_7),
    LVL("l8", LOGLVL_8),
    LVL("level8", LOGLVL_8),
    LVL("l9", LOGLVL_9),
    LVL("level9", LOGLVL_9),
    LVL("l10", LOGLVL_10),
    LVL("level10", LOGLVL_10),
    LVL("l11", LOGLVL_11),
    LVL("level11", LOGLVL_11),
    LVL("l12", LOGLVL_12),
    LVL("level12", LOGLVL_12),
    LVL("f", LOGLVL_FLOW),
    LVL("flow", LOGLVL_FLOW),
    LVL("w", LOGLVL_WARN),
    LVL("warn", LOGLVL_WARN),
    LVL("warning", LOGLVL_WARN),
    LVL("restrict", LOGLVL_RESTRICT),
};
#undef LVL

/** The default bits of an item without a level suffix: enabled and level 1. */
constexpr uint32_t kfItemDefault = LOGLVL_ENABLED | LOGLVL_1;

// Only the text is folded, so pszWord must be in lower case. A text shorter than the word fails at
// its terminator, before anything behind it is read.
bool prefixNoCase(const char *psz, const char *pszWord, size_t cchWord)
{
    for (size_t i = 0; i < cchWord; i++)
        if (toLower(psz[i]) != pszWord[i])
            return false;
    return true;
}

/** The bits of a level suffix starting at psz ('.' or '='). */
uint32_t levelSuffixBits(const char *psz)
{
    uint32_t fBits = 0;
    // Words add up: ".e.l3" gives the enabled, warning, level 1 and level 3 bits. An unknown word
    // ends the loop and keeps what was gathered so far.
    while (*psz == '.') {
        const LOGLVLWORD *pFound = nullptr;
        for (const auto &w : kaLevelWords)
            if (prefixNoCase(psz + 1, w.pszWord, w.cchWord) && !isAlnum(psz[1 + w.cchWord])) {
                pFound = &w;
                break;
            }
        if (!pFound)
            break;
        fBits |= pFound->fLevels;
        psz += 1 + pFound->cchWord;
    }
    // A number replaces the bits of the words before it instead of adding to them. "=~" takes the
    // complement, so "=~0" is every bit.
    if (*psz == '=') {
        if (psz[1] == '~')
            return ~static_cast<uint32_t>(RTNumToS32(psz + 2));
        return static_cast<uint32_t>(RTNumToS32(psz + 1));
    }
    return fBits;
}

const char *findChar(const char *psz, char ch)
{
    for (; *psz; psz++)
        if (*psz == ch)
            return psz;
    return nullptr;
}

} // namespace

// Matches one item of a group specification against a group name without regard to case. The
// item's pattern ends at its first '.' or '=' or at cchItem, and *poffStop, written only on a
// match, tells where. The name must be used up unless the pattern ends in a star: "dev" does not
// match "dev_a", "dev*" does.
bool rtLogGroupPatternMatch(const char *pchItem, size_t cchItem, const char *pszName,
                            size_t *poffStop)
{
    // A group without a name matches no pattern, not even "*"; only the item "all" reaches it.
    if (!pszName || !*pszName)
        return false;
    size_t i = 0;
    const char *pch = pszName;
    for (;;) {
        if (i < cchItem && pchItem[i] == '*') {
            while (i < cchItem && pchItem[i] == '*')
                i++;
            // A star at the end of the pattern takes the rest of the name, even an empty rest.
            if (i == cchItem || pchItem[i] == '.' || pchItem[i] == '=') {
                *poffStop = i;
                return true;
            }
            // No backtracking: the star stops at the first occurrence of the next character.
            const char *pchNext = findChar(pch, toLower(pchItem[i]));
            // The upper-case form is looked for only when the lower-case one occurs nowhere in the
            // rest of the name.
            if (!pchNext)
                pchNext = findChar(pch, toUpper(pchItem[i]));
            if (!pchNext)
                return false;
            // The name goes on from that occurrence for good. "*foo" on "afofoo" stops at the
            // first 'f', matches "fo", then meets 'f' where 'o' is wanted and fails.
            pch = pchNext;
        }
        if (*pch == '\0') {
            // The name is used up. Stars left in the pattern may stand for nothing, but any other
            // character is a mismatch.
            while (i < cchItem && pchItem[i] == '*')
                i++;
            if (i == cchItem || pchItem[i] == '.' || pchItem[i] == '=') {
                *poffStop = i;
                return true;
            }
            return false;
        }
        if (i == cchItem)
            return false;
        if (toLower(pchItem[i]) != toLower(*pch))
            return false;
        i++;
        pch++;
    }
}

// Sizes the block for the three slot layouts that RTLogInstanceCreateV carves out of it: no slots
// given, slots whose text the caller owns, and slot records without text. The two functions must
// change together, or buffers would run past the block.
uint64_t rtLogInstanceBlockSize(uint32_t cGroups, uint64_t fOptions, uint32_t cSlots,
                                const LOGBUFSLOT *paSlots)
{
    uint64_t cb = rtLogFixedSize(cGroups, fOptions);
    // Without slots the block also holds one slot record, rounded up so that the default buffer
    // behind it starts on a 64-byte boundary.
    if (!paSlots)
        return cb + alignUp(sizeof(LOGBUFSLOT)) + LOG_DEFAULT_SLOT_SIZE;
    // The first slot speaks for all; checkSlots has refused mixed arrays by then.
    if (paSlots[0].pchText)
        return cb;
    // Summed in 64 bits: 128 slots of 64 MiB would wrap a 32-bit sum to a block smaller than the
    // buffers placed in it.
    for (uint32_t i = 0; i < cSlots; i++)
        cb += alignUp(paSlots[i].cbCapacity);
    return cb;
}

LOGINSTANCE *rtLogResolveDefault(void)
{
    LOGINSTANCE *pLog = g_pLogDefault.load(std::memory_order_acquire);
    if (pLog)
        return pLog;
    return RTLogDefault();
}

/* --- Creation and destruction ----------------------------------------------------------------- */

namespace {

// Needs at least one slot, because the first is read to choose the layout. The caller drops the
// array when the count is 0.
int checkSlots(uint32_t cSlots, const LOGBUFSLOT *paSlots)
{
    if (!RT_VALID_PTR(paSlots))
        return ERR_BAD_POINTER;
    bool fInternal = paSlots[0].pchText == nullptr;
    for (uint32_t i = 0; i < cSlots; i++) {
        const LOGBUFSLOT &s = paSlots[i];
        if (s.uMagic != LOGBUFSLOT_MAGIC)
            return ERR_WRONG_MAGIC;
        // A slot must come in empty; one that already holds text is refused.
        if (s.uMustBeZero != 0 || s.cbUsed != 0)
            return ERR_BAD_ARGUMENT;
        if (s.cbCapacity < LOG_SLOT_MIN || s.cbCapacity > LOG_SLOT_MAX)
            return ERR_VALUE_OUT_OF_BOUNDS;
        // When the first slot has no text, the buffers come from the instance block, so a text or
        // shared pointer in any slot contradicts that. Otherwise each slot must bring its own
        // text, and pShared stays optional.
        if (fInternal) {
            if (s.pchText || s.pShared)
                return ERR_BAD_ARGUMENT;
        } else if (!RT_VALID_PTR(s.pchText) || (s.pShared && !RT_VALID_PTR(s.pShared))) {
            return ERR_BAD_POINTER;
        }
    }
    return SUCCESS;
}

/** Reads variable pszName into a heap copy; null when unset or unreadable. */
char *readEnv(const char *pszName)
{
    size_t cch = 0;
    // The first call has no buffer and only asks for the length, so "buffer too small" is an
    // expected answer here.
    int rc = RTEnvReadValue(RTENV_PROCESS, pszName, nullptr, 0, &cch);
    if (RT_FAILURE(rc) && rc != ERR_BUFFER_TOO_SMALL)
        return nullptr;
    char *psz = static_cast<char *>(RTMemBlockAlloc(cch + 1, "Runtime/common/log/log"));
    if (!psz)
        return nullptr;
    // Anything but plain success drops the value, for instance when the variable has grown since
    // its length was read. The caller frees the returned copy with RTMemBlockFree.
    if (RTEnvReadValue(RTENV_PROCESS, pszName, psz, cch + 1, nullptr) != SUCCESS) {
        RTMemBlockFree(psz);
        return nullptr;
    }
    return psz;
}

// A base of "APP_LOG" reads APP_LOG_DEST, APP_LOG_FLAGS, APP_LOG and APP_LOG_MAX_PER_GROUP, in
// that order. The parsers' results are ignored: a bad value does not stop creation, and the words
// ahead of the bad one stay in force.
void applyEnvironment(LOGINSTANCE *pLog, const char *pszEnvBase)
{
    static const char *const kapszSuffixes[] = {"_DEST", "_FLAGS", "", "_MAX_PER_GROUP"};
    char szName[256];
    for (unsigned i = 0; i < RT_ELEMENTS(kapszSuffixes); i++) {
        // A name that fills the buffer may have been cut, so it is skipped and no other variable
        // is read in its place.
        if (RTStrBufPrintf(szName, sizeof(szName), "%s%s", pszEnvBase, kapszSuffixes[i])
            >= sizeof(szName) - 1)
            continue;
        char *pszValue = readEnv(szName);
        if (!pszValue)
            continue;
        switch (i) {
        case 0:
            RTLogApplyTargets(pLog, pszValue);
            break;
        case 1:
            RTLogApplyFlagWords(pLog, pszValue);
            break;
        case 2:
            RTLogApplyGroupSpec(pLog, pszValue);
            break;
        default: {
            uint32_t cMax = 0;
            // Zero means no limit and is stored as UINT32_MAX, as at creation. A value that does
            // not convert cleanly leaves the limit alone.
            if (RTNumParseU32All(pszValue, 0, &cMax) == SUCCESS)
                pLog->cMaxPerGroup = cMax ? cMax : UINT32_MAX;
            break;
        }
        }
        RTMemBlockFree(pszValue);
    }
}

// The print function for the opening hook, which runs without the instance lock held.
// RTLogInstanceDestroy holds the lock and passes rtLogHookPrintLocked instead.
int hookPrintLocking(LOGINSTANCE *pLog, const char *pszFormat, ...)
{
    va_list va;
    va_start(va, pszFormat);
    int rc = RTLogWriteV(pLog, 0, LOGGROUP_NONE, pszFormat, va);
    va_end(va);
    return rc;
}

// Frees neither the file nor the lock; both must be dealt with before. The magic is changed ahead
// of the final free so that the memory no longer bears the mark of a live instance.
void freeInstance(LOGINSTANCE *pLog)
{
    rtLogNativeBoundPrintFree(pLog->pfnBoundPrint);
    RTMemBlockFree(pLog->pchRing);
    pLog->uMagic = LOGINSTANCE_MAGIC_DEAD;
    RTMemBlockFree(pLog);
}

} // namespace

// The group name array and any slots passed in are kept by pointer, not copied, so they must
// outlive the instance. Once ppLog has passed its check, *ppLog is null on every failure.
int RTLogInstanceCreateV(LOGINSTANCE **ppLog, const char *pszEnvBase, uint64_t fOptions,
                         const char *pszGroupSpec, uint32_t cGroups, const char *const *papszGroups,
                         uint32_t cMaxPerGroup, uint32_t cSlots, LOGBUFSLOT *paSlots,
                         uint32_t fTargets, FNLOGPHASEHOOK *pfnPhaseHook, uint32_t cKeepFiles,
                         uint64_t cbRotateSize, uint32_t cSecsRotateSlot, RTERRINFO *pErrInfo,
                         const char *pszFileFmt, va_list args)
{
    if (!RT_VALID_PTR(ppLog))
        return ERR_BAD_POINTER;
    *ppLog = nullptr;
    if (cGroups && !RT_VALID_PTR(papszGroups))
        return ERR_BAD_POINTER;
    if (cGroups >= LOG_MAX_GROUPS || cKeepFiles >= LOG_MAX_KEEP_FILES || cSlots > LOG_MAX_SLOTS)
        return ERR_VALUE_OUT_OF_BOUNDS;
    // A count of 0 makes the array irrelevant. A null array with a nonzero count also ends up with
    // the single default slot.
    if (cSlots == 0)
        paSlots = nullptr;
    if (paSlots) {
        int rc = checkSlots(cSlots, paSlots);
        if (RT_FAILURE(rc))
            return rc;
    }

    uint64_t cbBlock = rtLogInstanceBlockSize(cGroups, fOptions, cSlots, paSlots);
    // Matters where size_t has 32 bits: the cast below would otherwise ask for a smaller block
    // than was computed.
    if (cbBlock > SIZE_MAX)
        return ERR_OUT_OF_MEMORY;
    auto *pLog = static_cast<LOGINSTANCE *>(
        RTMemBlockAllocZ(static_cast<size_t>(cbBlock), RTLOG_TAG_INSTANCE));
    if (!pLog)
        return ERR_OUT_OF_MEMORY;

    pLog->uMagic = LOGINSTANCE_MAGIC;
    pLog->uLayoutRevision = LOGINSTANCE_LAYOUT_REVISION;
    pLog->cbLayout = sizeof(LOGINSTANCE);
    pLog->fOptions = fOptions;
    pLog->fTargets = fTargets;
    pLog->cGroupMasks = cGroups;
    pLog->cGroupNames = cGroups;
    pLog->papszGroupNames = cGroups ? papszGroups : nullptr;
    // The counters lie directly behind the masks, in the space rtLogFixedSize added for this same
    // option.
    if (fOptions & LOGOPT_GROUP_LIMITS)
        pLog->pacGroupCount = rtLogMasks(pLog) + cGroups;
    pLog->cMaxPerGroup = cMaxPerGroup ? cMaxPerGroup : UINT32_MAX;
    pLog->pfnPhaseHook = pfnPhaseHook;
    pLog->cKeepFiles = cKeepFiles;
    pLog->hLogFile = NIL_RTFILE;
    // Zero turns rotation by size off; the largest value serves as "no limit", so later
    // comparisons need no special case. The time slot and the group limit follow the same scheme.
    pLog->cbRotateSize = cbRotateSize ? cbRotateSize : UINT64_MAX;
    pLog->cSecsRotateSlot = cSecsRotateSlot ? cSecsRotateSlot : UINT32_MAX;
    pLog->fAtLineStart = true;

    // Must come after the mask count and the group names are set, since the parser walks both.
    if (pszGroupSpec)
        RTLogApplyGroupSpec(pLog, pszGroupSpec);

    // From here on the slot records and buffers are laid out exactly as rtLogInstanceBlockSize
    // counted them.
    char *pbNext = reinterpret_cast<char *>(pLog) + rtLogFixedSize(cGroups, fOptions);
    if (!paSlots) {
        paSlots = reinterpret_cast<LOGBUFSLOT *>(pbNext);
        paSlots->uMagic = LOGBUFSLOT_MAGIC;
        paSlots->cbCapacity = LOG_DEFAULT_SLOT_SIZE;
        paSlots->pchText = pbNext + alignUp(sizeof(LOGBUFSLOT));
        cSlots = 1;
    } else if (!paSlots[0].pchText) {
        // Each buffer starts on a 64-byte boundary. The caller's slot records are written to here
        // and point into the instance block afterwards.
        for (uint32_t i = 0; i < cSlots; i++) {
            paSlots[i].pchText = pbNext;
            pbNext += alignUp(paSlots[i].cbCapacity);
        }
    }
    pLog->cSlots = static_cast<uint8_t>(cSlots);
    pLog->paSlots = paSlots;
    pLog->pCurSlot = &paSlots[0];
    pLog->iCurSlot = 0;

    pLog->pfnBoundPrint = rtLogNativeBoundPrintMake(pLog);
    if (!pLog->pfnBoundPrint) {
        // Neither file, ring nor lock exists yet, so the block is all there is to free.
        RTMemBlockFree(pLog);
        return ERR_OUT_OF_MEMORY;
    }

    if (pszFileFmt) {
        RTStrBufPrintfV(pLog->szLogPath, sizeof(pLog->szLogPath), pszFileFmt, args);
        // A format that yields an empty text names no file and leaves the file target as the
        // caller set it.
        if (pLog->szLogPath[0])
            pLog->fTargets |= LOGTGT_FILE;
    }

    // Runs after the arguments and before anything is opened, so the environment can still change
    // the path, the targets or the ring.
    if (pszEnvBase)
        applyEnvironment(pLog, pszEnvBase);

    int rc = SUCCESS;
    // Deferring means nothing without a file. This is tested only now because the environment may
    // have turned the file target on or off.
    if ((pLog->fTargets & LOGTGT_DEFER_FILE) && !(pLog->fTargets & LOGTGT_FILE))
        pLog->fTargets &= ~LOGTGT_DEFER_FILE;
    // A deferred file is not opened here; hLogFile stays NIL_RTFILE.
    if ((pLog->fTargets & LOGTGT_FILE) && !(pLog->fTargets & LOGTGT_DEFER_FILE))
        rc = rtLogOpenWithHistory(pLog, pErrInfo);
    if (RT_SUCCESS(rc) && (pLog->fTargets & LOGTGT_RING))
        rc = rtLogRingResize(pLog, pLog->cbRing, true);
    if (RT_SUCCESS(rc) && !(fOptions & LOGOPT_NO_LOCK)) {
        rc = RTSpinMutexMake(&pLog->hLock, 0);
        if (RT_FAILURE(rc)) {
            pLog->hLock = NIL_RTSPINMUTEX;
            RTErrInfoSetF(pErrInfo, rc, "failed to create semaphore");
        }
    }
    // Making the lock is the last step that can fail, so there is no lock to free on this path.
    if (RT_FAILURE(rc)) {
        RTFileCloseHandle(pLog->hLogFile);
        freeInstance(pLog);
        return rc;
    }

    // Measures what the log lock itself adds to the thread's write-lock count: 2 before and 3
    // while held stores 1. Without a lock or a thread record the old baseline stays.
    RTTHREAD hSelf = RTThreadCurrentRecord();
    if (pLog->hLock && hSelf != NIL_RTTHREAD) {
        int32_t cBefore = RTThreadLockCountWrite(hSelf);
        RTSpinMutexTake(pLog->hLock);
        int32_t cHeld = RTThreadLockCountWrite(hSelf);
        RTSpinMutexGive(pLog->hLock);
        g_cLogLockBaseline.exchange(static_cast<uint32_t>(cHeld - cBefore),
                                    std::memory_order_seq_cst);
    }

    // The hook runs before fReady is set and before *ppLog is written, so it has to use the
    // instance it is handed.
    if (pfnPhaseHook)
        pfnPhaseHook(pLog, LOGHOOK_OPENED, hookPrintLocking);

    pLog->fReady = true;
    *ppLog = pLog;
    return SUCCESS;
}

int RTLogInstanceCreate(LOGINSTANCE **ppLog, const char *pszEnvBase, uint64_t fOptions,
                        const char *pszGroupSpec, uint32_t cGroups, const char *const *papszGroups,
                        uint32_t cMaxPerGroup, uint32_t cSlots, LOGBUFSLOT *paSlots,
                        uint32_t fTargets, FNLOGPHASEHOOK *pfnPhaseHook, uint32_t cKeepFiles,
                        uint64_t cbRotateSize, uint32_t cSecsRotateSlot, RTERRINFO *pErrInfo,
                        const char *pszFileFmt, ...)
{
    va_list va;
    va_start(va, pszFileFmt);
    int rc = RTLogInstanceCreateV(ppLog, pszEnvBase, fOptions, pszGroupSpec, cGroups, papszGroups,
                                  cMaxPerGroup, cSlots, paSlots, fTargets, pfnPhaseHook, cKeepFiles,
                                  cbRotateSize, cSecsRotateSlot, pErrInfo, pszFileFmt, va);
    va_end(va);
    return rc;
}

// The zeros stand for no group limit, one default slot, no kept files and no rotation by size or
// time; there is no hook and no error record. The group specification comes before the environment
// base here, the reverse of RTLogInstanceCreate, and the compiler cannot notice a swap because
// both are strings.
int RTLogInstanceCreateSimple(LOGINSTANCE **ppLog, uint64_t fOptions, const char *pszGroupSpec,
                              const char *pszEnvBase, uint32_t cGroups,
                              const char *const *papszGroups, uint32_t fTargets,
                              const char *pszFileFmt, ...)
{
    va_list va;
    va_start(va, pszFileFmt);
    int rc =
        RTLogInstanceCreateV(ppLog, pszEnvBase, fOptions, pszGroupSpec, cGroups, papszGroups, 0, 0,
                             nullptr, fTargets, nullptr, 0, 0, 0, nullptr, pszFileFmt, va);
    va_end(va);
    return rc;
}

// Does not touch the process-wide pointers, so an instance must be taken out of them before it is
// destroyed. A null or invalid instance is ignored.
void RTLogInstanceDestroy(LOGINSTANCE *pLog)
{
    if (!RT_VALID_PTR(pLog) || RT_FAILURE(rtLogCheck(pLog)))
        return;
    // If the lock cannot be taken, the instance is left whole and nothing is freed.
    if (pLog->hLock && RT_FAILURE(RTSpinMutexTake(pLog->hLock)))
        return;
    // Disabling the instance and clearing the masks comes first, so that checks of either turn new
    // messages away while the rest is torn down.
    pLog->fOptions |= LOGOPT_DISABLED;
    uint32_t *pafMasks = rtLogMasks(pLog);
    for (uint32_t i = pLog->cGroupMasks; i-- > 0;)
        pafMasks[i] = 0;
    // Pending text has to go out while the file is still open.
    rtLogWriteOutSlot(pLog);
    // The lock is held here, hence the print function for a locked instance. Without an open file
    // the closing hook is not called.
    if (pLog->hLogFile != NIL_RTFILE && pLog->pfnPhaseHook)
        pLog->pfnPhaseHook(pLog, LOGHOOK_CLOSING, rtLogHookPrintLocked);
    RTFileCloseHandle(pLog->hLogFile);
    pLog->hLogFile = NIL_RTFILE;
    // The handle moves to a local because freeInstance releases the block that held it. The lock
    // is given back before it is freed.
    RTSPINMUTEX hLock = pLog->hLock;
    pLog->hLock = NIL_RTSPINMUTEX;
    if (hLock) {
        RTSpinMutexGive(hLock);
        RTSpinMutexFree(hLock);
    }
    freeInstance(pLog);
}

/* --- Configuration languages -------------------------------------------------------------------
 */

namespace {

/** Resolves the instance of a configuration call; false with *prc set when nothing is to be done
 *  (no instance: INF_NO_LOGGER; no text: SUCCESS). */
bool resolveConfig(LOGINSTANCE **ppLog, const char *pszText, int *prc)
{
    *ppLog = rtLogResolve(*ppLog);
    *prc = *ppLog ? SUCCESS : INF_NO_LOGGER;
    return *ppLog && pszText;
}

} // namespace

// Works through the text from left to right. Words need no separator, so "pidtid" sets both, and
// unknown characters are passed over one at a time without an error.
int RTLogApplyFlagWords(LOGINSTANCE *pLog, const char *pszText)
{
    int rc = SUCCESS;
    if (!resolveConfig(&pLog, pszText, &rc))
        return rc;
    const char *psz = pszText;
    while (*psz) {
        psz = skipBlanks(psz);
        bool fNegated = false;
        for (;;) {
            // No option word begins with "no", so taking it off is unambiguous. Prefixes add up:
            // "nonoflush" is the same as "flush".
            if (psz[0] == 'n' && psz[1] == 'o') {
                fNegated = !fNegated;
                psz += 2;
            } else if (*psz == '-' || *psz == '!' || *psz == '~') {
                fNegated = !fNegated;
                psz++;
            } else if (*psz == '+') {
                psz++; // "+word" means the word itself, as in the group specifications
            } else {
                break;
            }
        }
        if (!*psz)
            break;
        const LOGOPTWORD *pWord = nullptr;
        for (const auto &w : kaOptWords)
            if (!strncmp(psz, w.pszWord, w.cchWord)) {
                pWord = &w;
                break;
            }
        if (pWord) {
            if (!(pLog->fTargets & pWord->fLockedBy)) {
                // Equal means set. "enabled" is inverted and not negated, so it clears the
                // disabled bit; "noenabled" is both, so it sets it.
                if (fNegated == pWord->fInverted)
                    pLog->fOptions |= pWord->fOption;
                else
                    pLog->fOptions &= ~pWord->fOption;
            }
            psz += pWord->cchWord;
        } else {
            psz++;
        }
        while (isBlank(*psz) || *psz == ';')
            psz++;
    }
    return SUCCESS;
}

namespace {

// Stores the value of one target word. The text is not terminated at cchValue, so it is copied
// before use. Each failure returns before its field is changed.
int applyTargetValue(LOGINSTANCE *pLog, const LOGTGTWORD *pWord, bool fNegated,
                     const char *pchValue, size_t cchValue)
{
    char szValue[LOG_PATH_MAX];
    switch (pWord->enmValue) {
    case TgtValue::File:
        if (fNegated)
            return ERR_BAD_ARGUMENT;
        // A fixed name wins quietly: the word counts as accepted and the path stays.
        if (pLog->fTargets & LOGTGT_FIXED_NAME)
            return SUCCESS;
        if (cchValue >= LOG_PATH_MAX)
            return ERR_VALUE_OUT_OF_BOUNDS;
        // An empty name would make rotation rename and delete ".1", ".2", ... of the current
        // directory.
        if (cchValue == 0)
            return ERR_BAD_ARGUMENT;
        memcpy(pLog->szLogPath, pchValue, cchValue);
        pLog->szLogPath[cchValue] = '\0';
        return SUCCESS;

    case TgtValue::Dir: {
        if (fNegated)
            return ERR_BAD_ARGUMENT;
        if (pLog->fTargets & LOGTGT_FIXED_DIR)
            return SUCCESS;
        // The kept component is copied out first: it lies in the buffer rewritten below.
        char szName[LOG_PATH_MAX];
        // With the path "/var/log/a.log", the value "/tmp/" keeps "a.log", is trimmed to "/tmp"
        // and gives "/tmp/a.log".
        const char *pszLast = RTPathLastComponent(pLog->szLogPath);
        RTStrCopyBounded(szName, sizeof(szName), pszLast ? pszLast : "");
        size_t cchName = strlen(szName);
        // The 1 is for the separator, and >= leaves room for the terminator. Trimming below only
        // shortens the directory, so the bound still holds afterwards.
        if (cchValue + 1 + cchName >= LOG_PATH_MAX)
            return ERR_VALUE_OUT_OF_BOUNDS;
        memcpy(pLog->szLogPath, pchValue, cchValue);
        pLog->szLogPath[cchValue] = '\0';
        RTPathTrimSeparators(pLog->szLogPath);
        size_t cchDir = strlen(pLog->szLogPath);
        pLog->szLogPath[cchDir] = '/';
        memcpy(&pLog->szLogPath[cchDir + 1], szName, cchName + 1);
        return SUCCESS;
    }

    case TgtValue::History:
    case TgtValue::HistSize:
    case TgtValue::HistTime:
    case TgtValue::Ring:
        break;

    default:
        return ERR_BAD_ARGUMENT;
    }

    // Reached only when ':' or '=' follows the word, as in "nohistory=". The text behind the sign
    // is not looked at, and the field goes back to its "off" value.
    if (fNegated) {
        if (pWord->enmValue == TgtValue::History)
            pLog->cKeepFiles = 0;
        else if (pWord->enmValue == TgtValue::HistSize)
            pLog->cbRotateSize = UINT64_MAX;
        else if (pWord->enmValue == TgtValue::HistTime)
            pLog->cSecsRotateSlot = UINT32_MAX;
        else
            return ERR_BAD_ARGUMENT;
        return SUCCESS;
    }
    if (cchValue >= sizeof(szValue))
        return ERR_BUFFER_TOO_SMALL;
    memcpy(szValue, pchValue, cchValue);
    szValue[cchValue] = '\0';

    // Parsed into locals: a failed conversion leaves the field as it was (a time slot of 0 would
    // divide by zero at the next rotation check, a size of 0 rotate after every message).
    if (pWord->enmValue == TgtValue::HistSize) {
        uint64_t cb = 0;
        int rc = cleanNumberStatus(RTNumParseU64All(szValue, 0, &cb));
        if (rc != SUCCESS)
            return rc;
        pLog->cbRotateSize = cb ? cb : UINT64_MAX;
        return SUCCESS;
    }
    uint32_t u = 0;
    int rc = cleanNumberStatus(RTNumParseU32All(szValue, 0, &u));
    if (rc != SUCCESS)
        return rc;
    if (pWord->enmValue == TgtValue::History) {
        // The same limit as at creation, so neither way in can set a larger count.
        if (u >= LOG_MAX_KEEP_FILES)
            return ERR_VALUE_OUT_OF_BOUNDS;
        pLog->cKeepFiles = u;
        return SUCCESS;
    }
    if (pWord->enmValue == TgtValue::HistTime) {
        pLog->cSecsRotateSlot = u ? u : UINT32_MAX;
        return SUCCESS;
    }
    // Zero selects the default size and other values are held between the two limits. Within them
    // the size is rounded up to a multiple of 64, so 100001 becomes 100032.
    uint32_t cbRing = u == 0             ? LOG_RING_DEFAULT
                      : u < LOG_RING_MIN ? LOG_RING_MIN
                      : u > LOG_RING_MAX ? LOG_RING_MAX
                                         : static_cast<uint32_t>(alignUp(u));
    return rtLogRingResize(pLog, cbRing, false);
}

} // namespace

// Stops at the first unknown word or bad value. Words before it have already taken effect and are
// not undone.
int RTLogApplyTargets(LOGINSTANCE *pLog, const char *pszText)
{
    int rc = SUCCESS;
    if (!resolveConfig(&pLog, pszText, &rc))
        return rc;
    const char *psz = pszText;
    for (;;) {
        psz = skipBlanks(psz);
        if (!*psz)
            return SUCCESS;
        bool fNegated = false;
        // "nodeny" is a word of its own and keeps its "no". "nonodeny" loses the first "no" and
        // clears the bit.
        if (psz[0] == 'n' && psz[1] == 'o' && strncmp(psz, "nodeny", 6) != 0) {
            fNegated = true;
            psz += 2;
        }
        const LOGTGTWORD *pWord = findTargetWord(psz);
        if (!pWord)
            return ERR_BAD_ARGUMENT;
        // The bit changes before the value is looked at, so it stays changed even when the value
        // is refused.
        if (fNegated)
            pLog->fTargets &= ~pWord->fTarget;
        else
            pLog->fTargets |= pWord->fTarget;
        // Blanks before the sign are skipped, while the value starts directly behind it.
        psz = skipBlanks(psz + pWord->cchWord);

        if (*psz == ':' || *psz == '=') {
            const char *pchValue = psz + 1;
            const char *pchEnd = targetValueEnd(pchValue);
            rc = applyTargetValue(pLog, pWord, fNegated, pchValue,
                                  static_cast<size_t>(pchEnd - pchValue));
            if (RT_FAILURE(rc))
                return rc;
            psz = pchEnd;
            if (*psz) // only a separator is skipped, never the terminator
                psz++;
        } else if (pWord->enmValue == TgtValue::Ring && !fNegated && !pLog->pchRing) {
            // "ringbuf" without a size uses the size already stored. An existing ring is left
            // alone, so repeating the word does no harm to its contents.
            rc = rtLogRingResize(pLog, pLog->cbRing, false);
            if (RT_FAILURE(rc))
                return rc;
        }
        while (isBlank(*psz) || *psz == ';')
            psz++;
    }
}

// Each item adds bits to the masks or takes them away, in order, on top of what is there. "all
// -dev*.l3" gives all groups the enabled and level 1 bits, then clears level 3 in the groups whose
// names begin with "dev".
int RTLogApplyGroupSpec(LOGINSTANCE *pLog, const char *pszText)
{
    int rc = SUCCESS;
    if (!resolveConfig(&pLog, pszText, &rc))
        return rc;
    uint32_t *pafMasks = rtLogMasks(pLog);
    const char *psz = pszText;
    for (;;) {
        // The sign is reset for each item, so a '-' holds only for the one it precedes. Of several
        // signs in a row the last counts.
        bool fEnable = true;
        for (;; psz++) {
            if (*psz == '+' || *psz == ';')
                fEnable = true;
            else if (*psz == '-')
                fEnable = false;
            else if (*psz != ' ' && *psz != '\t' && *psz != '\n')
                break;
        }
        if (!*psz)
            return SUCCESS;
        const char *pchItem = psz;
        while (*psz && *psz != '+' && *psz != '-' && *psz != ' ' && *psz != '\t')
            psz++;
        size_t cchItem = static_cast<size_t>(psz - pchItem);

        auto apply = [&](uint32_t iGroup, uint32_t fBits) {
            if (fEnable)
                pafMasks[iGroup] |= fBits;
            else
                pafMasks[iGroup] &= ~fBits;
        };
        // The character after "all" must end the word, so a group whose name merely begins with
        // "all" goes to the pattern match. This branch needs no names and also works on an
        // instance without them.
        if (cchItem >= 3 && prefixNoCase(pchItem, "all", 3)
            && (cchItem == 3 || pchItem[3] == '.' || pchItem[3] == '=')) {
            uint32_t fBits = cchItem == 3 ? kfItemDefault : levelSuffixBits(pchItem + 3);
            for (uint32_t i = 0; i < pLog->cGroupMasks; i++)
                apply(i, fBits);
            continue;
        }
        const char *pchSuffix = nullptr;
        for (size_t i = 0; i < cchItem; i++)
            if (pchItem[i] == '.' || pchItem[i] == '=') {
                pchSuffix = &pchItem[i];
                break;
            }
        for (uint32_t i = 0; i < pLog->cGroupMasks; i++) {
            size_t offStop = 0;
            if (!pLog->papszGroupNames
                || !rtLogGroupPatternMatch(pchItem, cchItem, pLog->papszGroupNames[i], &offStop))
                continue;
            // The match stopped ahead of the item's end, so a level suffix follows. The suffix is
            // read past cchItem, but the characters that end an item also end a level word.
            bool fSuffix = offStop < cchItem && pchSuffix;
            apply(i, fSuffix ? levelSuffixBits(pchSuffix) : kfItemDefault);
        }
    }
}

/* --- Process-wide instances --------------------------------------------------------------------
 */

LOGINSTANCE *RTLogDefaultPeek(void)
{
    return g_pLogDefault.load(std::memory_order_acquire);
}

LOGINSTANCE *RTLogReleasePeek(void)
{
    return g_pLogRelease.load(std::memory_order_acquire);
}

// Takes the group in the upper 16 bits and the levels in the lower 16: 0x00030010 asks for group 3
// with level bits 0x0010. Null tells the caller not to log.
LOGINSTANCE *RTLogReleaseForGroup(uint32_t uGroupAndLevels)
{
    LOGINSTANCE *pLog = RTLogReleasePeek();
    if (!pLog || (pLog->fOptions & LOGOPT_DISABLED))
        return nullptr;
    // Values from LOGGROUPLVL_NONE up skip the masks; only the disabled option holds them back.
    if (uGroupAndLevels >= LOGGROUPLVL_NONE)
        return pLog;
    uint32_t iGroup = uGroupAndLevels >> 16;
    uint32_t fLevels = (uGroupAndLevels & 0xFFFFu) | LOGLVL_ENABLED;
    if (pLog->cGroupMasks == 0)
        return pLog; // no masks: every message counts as group 0 and passes
    // A group unknown to this instance is judged by group 0, which exists because the mask count
    // is not 0 here.
    if (iGroup >= pLog->cGroupMasks)
        iGroup = 0;
    // All requested bits must be set, the enabled bit included; a group with the level but not
    // enabled stays silent.
    return (rtLogMasks(pLog)[iGroup] & fLevels) == fLevels ? pLog : nullptr;
}

namespace {

/** The release logger's end of the unmapped-error seam: the assertion module's "AssertLogRel"
 *  lines, which also keep a report raised inside the logger from entering it again. */
void reportUnmapped(const RTERRUNMAPPEDSITE *pSite, va_list va)
{
    RTAssertLogRelV(nullptr, static_cast<unsigned>(pSite->iLine), pSite->pszFile,
                    pSite->pszFunction, pSite->pszMsgFormat, va);
}

} // namespace

// The old instance is handed back, not destroyed; it is the caller's to deal with. When a logger
// is installed, its pointer is in place before the reporter that leads to it. Passing null also
// removes the reporter.
LOGINSTANCE *RTLogReleaseSet(LOGINSTANCE *pLog)
{
    LOGINSTANCE *pOld = g_pLogRelease.exchange(pLog, std::memory_order_seq_cst);
    rtErrSetUnmappedReporter(pLog ? reportUnmapped : nullptr);
    return pOld;
}

// Peeks at the pointers instead of resolving them, so a missing default logger is skipped without
// a call to RTLogDefault. The instances are only flushed and stay usable.
void rtLogFlushAtExit(void)
{
    if (LOGINSTANCE *pLog = RTLogDefaultPeek())
        RTLogInstanceFlush(pLog);
    if (LOGINSTANCE *pLog = RTLogReleasePeek())
        RTLogInstanceFlush(pLog);
}
