// The logger's creation checks and its three configuration languages: option words, target
// words and group specifications, and the environment variables that feed them.
#include "log-test-util.h"
#include "../testenv.h"

#include <zema/string.h>

#include <string.h>
#include <vector>

namespace {

// Runs the logger's parsers over tables of text and compares the fields they leave in the
// instance. A row usually gets a fresh collector instance, has its fields seeded directly, passes
// its words to RTLogApplyFlagWords, RTLogApplyTargets or RTLogApplyGroupSpec, and then has the
// status and the resulting state checked. Failing rows check the state too, because what survives
// an error is part of the contract. The creation tests call RTLogInstanceCreate directly with bad
// counts, slots and pointers, and the last one sets the environment variables first, since
// creation reads them.
TEST(LogFlagWords, SetAndClearOptions)
{
    static const struct
    {
        const char *pszWords;
        uint64_t fBefore;
        // Target bits added before the words are applied. LOGTGT_FIXED_NAME is the interesting
        // one: with it set, "append" and "overwrite" are accepted with SUCCESS but leave
        // LOGOPT_APPEND as it was.
        uint32_t fTargets;
        // The complete option set afterwards, not just the bits named. For the first row,
        // "nobuffered" takes LOGOPT_BUFFERED away and "usecrlf" adds its own bit, so exactly
        // LOGOPT_CRLF remains.
        uint64_t fAfter;
    } s_aTests[] = {
        {"nobuffered usecrlf", LOGOPT_BUFFERED, 0, LOGOPT_CRLF},
        {"unbuffered", LOGOPT_BUFFERED, 0, 0},   // an inverted word clears its bit
        {"nounbuffered", 0, 0, LOGOPT_BUFFERED}, // ... and negated sets it
        {"+buffered", 0, 0, LOGOPT_BUFFERED},    // "+" keeps the plain meaning
        {"-buffered", LOGOPT_BUFFERED, 0, 0},
        {"!buffered", LOGOPT_BUFFERED, 0, 0},
        {"~buffered", LOGOPT_BUFFERED, 0, 0},
        {"no-buffered", 0, 0, LOGOPT_BUFFERED}, // two negations cancel
        {"timeprog", 0, 0, LOGOPT_SHOW_UPTIME}, // not "time" as well
        {"time", 0, 0, LOGOPT_SHOW_TIME},
        {"flagno flag", 0, 0, LOGOPT_SHOW_FLAGS | LOGOPT_SHOW_GROUP_NAME},
        {"group", 0, 0, LOGOPT_SHOW_LEVEL}, // "group" selects the level word
        {"groupno", 0, 0, LOGOPT_SHOW_GROUP_NUM},
        {"tsc ts", 0, 0, LOGOPT_SHOW_TSC | LOGOPT_SHOW_NANOTS},
        {"xyzflush", 0, 0, LOGOPT_FLUSH},     // unknown characters skipped one by one
        {"bufferedX", 0, 0, LOGOPT_BUFFERED}, // a word matches over its own length
        {"disabled;rel;dec", 0, 0, LOGOPT_DISABLED | LOGOPT_REL_TIME | LOGOPT_DECIMAL},
        {"enabled", LOGOPT_DISABLED, 0, 0},
        {"abs hex uself", LOGOPT_REL_TIME | LOGOPT_DECIMAL | LOGOPT_CRLF, 0, 0},
        {"writethru writethrough", 0, 0, LOGOPT_WRITE_THROUGH},
        {"lockcnts cpuid pid tid thread custom msprog", 0, 0,
         LOGOPT_SHOW_LOCKS | LOGOPT_SHOW_CPU | LOGOPT_SHOW_PID | LOGOPT_SHOW_TID
             | LOGOPT_SHOW_THREAD | LOGOPT_SHOW_CUSTOM | LOGOPT_SHOW_UPTIME_MS},
        {"append", 0, 0, LOGOPT_APPEND},
        {"overwrite", LOGOPT_APPEND, LOGTGT_FIXED_NAME, LOGOPT_APPEND}, // locked by the name
        {"append", 0, LOGTGT_FIXED_NAME, 0},
        {"", LOGOPT_FLUSH, 0, LOGOPT_FLUSH},
        {"no", LOGOPT_FLUSH, 0, LOGOPT_FLUSH}, // a dangling negation changes nothing
    };
    for (const auto &t : s_aTests) {
        ScopedLog Log;
        ASSERT_EQ(SUCCESS, testLogCreateCollector(Log));
        // Assigned rather than ORed, so options from creation can't mix with the row's starting
        // value. The targets on the next line are ORed, which keeps the collector's own target.
        Log->fOptions = t.fBefore;
        Log->fTargets |= t.fTargets;
        EXPECT_EQ(SUCCESS, RTLogApplyFlagWords(Log, t.pszWords)) << t.pszWords;
        // Equality over the whole word catches a prefix match as well: if "timeprog" were also
        // taken as "time", LOGOPT_SHOW_TIME would be an extra bit and the row would fail.
        EXPECT_EQ(t.fAfter, Log->fOptions) << "words: " << t.pszWords;
    }
}

// A file value may contain blanks, so it ends where a blank or ";" is followed by a known target
// word, negated or not. In "file=a.log nostdout" the name stops at "a.log", while "stdoutx" is no
// target word and stays part of the name.
TEST(LogTargets, WordsAndValues)
{
    static const struct
    {
        const char *pszWords;
        // An error does not roll back. "stdout=1" fails because the word takes no value, yet
        // LOGTGT_STDOUT is already set by then, and "file=" likewise leaves LOGTGT_FILE behind.
        int rc;
        uint32_t fTargets; // after, starting from LOGTGT_USER
        // Path afterwards. Rows without an accepted file name expect it to be still empty,
        // including those that fail.
        const char *pszPath;
    } s_aTests[] = {
        {"file=a b.log", SUCCESS, LOGTGT_USER | LOGTGT_FILE, "a b.log"}, // inner blank kept
        {"file=a.log stdout", SUCCESS, LOGTGT_USER | LOGTGT_FILE | LOGTGT_STDOUT, "a.log"},
        {"file=a.log nostdout", SUCCESS, LOGTGT_USER | LOGTGT_FILE, "a.log"},
        {"file=a.log ;stderr", SUCCESS, LOGTGT_USER | LOGTGT_FILE | LOGTGT_STDERR, "a.log"},
        {"file:x.log  ", SUCCESS, LOGTGT_USER | LOGTGT_FILE, "x.log  "}, // trailing blanks belong
        {"file=a.log stdoutx", SUCCESS, LOGTGT_USER | LOGTGT_FILE, "a.log stdoutx"},
        {"nofile", SUCCESS, LOGTGT_USER, ""},
        {"nofile=x", ERR_BAD_ARGUMENT, LOGTGT_USER, ""},
        {"stdout=1", ERR_BAD_ARGUMENT, LOGTGT_USER | LOGTGT_STDOUT, ""},
        {"bogus", ERR_BAD_ARGUMENT, LOGTGT_USER, ""},
        {"stderr bogus", ERR_BAD_ARGUMENT, LOGTGT_USER | LOGTGT_STDERR, ""}, // earlier stays
        {"nouser debugger com", SUCCESS, LOGTGT_DEBUGGER | LOGTGT_SERIAL, ""},
        {"nodeny", SUCCESS, LOGTGT_USER | LOGTGT_SHARE_DELETE, ""}, // not "no" + "deny"
        {"file=", ERR_BAD_ARGUMENT, LOGTGT_USER | LOGTGT_FILE, ""}, // empty name refused
        {"file=;stdout", ERR_BAD_ARGUMENT, LOGTGT_USER | LOGTGT_FILE, ""},
    };
    for (const auto &t : s_aTests) {
        ScopedLog Log;
        ASSERT_EQ(SUCCESS, testLogCreateCollector(Log));
        EXPECT_EQ(t.rc, RTLogApplyTargets(Log, t.pszWords)) << t.pszWords;
        EXPECT_EQ(t.fTargets, Log->fTargets) << "words: " << t.pszWords;
        EXPECT_STREQ(t.pszPath, Log->szLogPath) << "words: " << t.pszWords;
    }
}

// LOG_PATH_MAX counts the terminator: a name of LOG_PATH_MAX characters is refused and one of
// LOG_PATH_MAX - 1 just fits.
TEST(LogTargets, FileNameLimitAndLock)
{
    ScopedLog Log;
    ASSERT_EQ(SUCCESS, testLogCreateCollector(Log));
    std::string strLong = "file=" + std::string(LOG_PATH_MAX, 'n');
    EXPECT_EQ(ERR_VALUE_OUT_OF_BOUNDS, RTLogApplyTargets(Log, strLong.c_str()));
    std::string strFits = "file=" + std::string(LOG_PATH_MAX - 1, 'n');
    EXPECT_EQ(SUCCESS, RTLogApplyTargets(Log, strFits.c_str()));
    EXPECT_EQ(LOG_PATH_MAX - 1, strlen(Log->szLogPath));
    // The lock bits are set by hand after the long name is in place. From then on "file=" and
    // "dir=" still report SUCCESS but must leave the path alone.
    Log->fTargets |= LOGTGT_FIXED_NAME | LOGTGT_FIXED_DIR;
    EXPECT_EQ(SUCCESS, RTLogApplyTargets(Log, "file=other.log dir=elsewhere"));
    // Checking the length is enough here, since taking over "other.log" would shrink the path from
    // LOG_PATH_MAX - 1 characters to nine.
    EXPECT_EQ(LOG_PATH_MAX - 1, strlen(Log->szLogPath));
}

// "dir=" replaces everything up to the last separator and keeps what follows it: "old/run.log"
// with "dir=logs" becomes "logs/run.log". With an empty path there is no component to keep, and
// the result ends in the separator.
TEST(LogTargets, DirectoryKeepsLastComponent)
{
    static const struct
    {
        const char *pszBefore;
        const char *pszWords;
        const char *pszAfter;
    } s_aTests[] = {
        {"old/run.log", "dir=logs", "logs/run.log"},
        {"", "dir=logs", "logs/"},
        {"run.log", "dir=logs//", "logs/run.log"}, // trailing separators trimmed
        // The kept component lies in the buffer being rewritten: a longer directory would have
        // overwritten it before it was copied.
        {"a/name.log", "dir=longer-directory-name", "longer-directory-name/name.log"},
    };
    for (const auto &t : s_aTests) {
        ScopedLog Log;
        ASSERT_EQ(SUCCESS, testLogCreateCollector(Log));
        // The earlier path is written straight into the field, so the row exercises "dir=" alone
        // and does not depend on how "file=" parses.
        strcpy(Log->szLogPath, t.pszBefore);
        EXPECT_EQ(SUCCESS, RTLogApplyTargets(Log, t.pszWords)) << t.pszWords;
        EXPECT_STREQ(t.pszAfter, Log->szLogPath) << t.pszBefore << " + " << t.pszWords;
    }
    ScopedLog Log;
    ASSERT_EQ(SUCCESS, testLogCreateCollector(Log));
    strcpy(Log->szLogPath, "x.log");
    // The negated form is refused even though it carries a value; the path set above must survive
    // this call as well as the next one.
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTLogApplyTargets(Log, "nodir=a"));
    // One character too many: LOG_PATH_MAX - 6 for the directory, one for the separator and five
    // for "x.log" make LOG_PATH_MAX, which leaves no room for the terminator.
    std::string strLong = "dir=" + std::string(LOG_PATH_MAX - 6, 'd'); // + "/" + "x.log" = 4100
    EXPECT_EQ(ERR_VALUE_OUT_OF_BOUNDS, RTLogApplyTargets(Log, strLong.c_str()));
    // The combined length has to be checked before the buffer is touched, otherwise a refused
    // directory would leave a half-written path.
    EXPECT_STREQ("x.log", Log->szLogPath);
}

// The upper limit for "history" is 1048575, or 0xFFFFF, the same one that RTLogInstanceCreate
// enforces for its count of kept files. Negated words take an "=" with nothing behind it and store
// the "off" value: 0 for the count, the type's maximum for size and time.
TEST(LogTargets, HistoryNumbersConvertCleanlyOrChangeNothing)
{
    // Every row starts from 7 kept files, a rotation size of 1000 and a time slot of 10 s.
    static const struct
    {
        const char *pszWords;
        // The codes tell the failures apart: no digits at all gives ERR_NUMBER_MISSING, digits
        // followed by something else ERR_TRAILING_TEXT, and a number that doesn't fit, negative
        // ones included, ERR_VALUE_OUT_OF_BOUNDS.
        int rc;
        uint32_t cKeep;
        uint64_t cbRotate;
        uint32_t cSecs;
    } s_aTests[] = {
        {"history=3", SUCCESS, 3, 1000, 10},
        {"history=0x10", SUCCESS, 16, 1000, 10},
        {"history=1048575", SUCCESS, 1048575, 1000, 10},
        {"history=1048576", ERR_VALUE_OUT_OF_BOUNDS, 7, 1000, 10},
        {"nohistory=", SUCCESS, 0, 1000, 10},
        {"histsize=4096", SUCCESS, 7, 4096, 10},
        {"histsize=0", SUCCESS, 7, UINT64_MAX, 10}, // 0 means no size limit
        {"nohistsize=", SUCCESS, 7, UINT64_MAX, 10},
        {"histtime=60", SUCCESS, 7, 1000, 60},
        {"histtime=0", SUCCESS, 7, 1000, UINT32_MAX},
        {"nohisttime=", SUCCESS, 7, 1000, UINT32_MAX},
        // Failed conversions leave the field as it was: a stored 0 would rotate after every
        // message (size) or divide by zero at the rotation check (time).
        {"histsize=0x", ERR_TRAILING_TEXT, 7, 1000, 10},
        {"histsize=x", ERR_NUMBER_MISSING, 7, 1000, 10},
        {"histtime=5x", ERR_TRAILING_TEXT, 7, 1000, 10},
        {"histtime=99999999999", ERR_VALUE_OUT_OF_BOUNDS, 7, 1000, 10},
        {"history=-1", ERR_VALUE_OUT_OF_BOUNDS, 7, 1000, 10},
        {"history=", ERR_NUMBER_MISSING, 7, 1000, 10},
    };
    for (const auto &t : s_aTests) {
        ScopedLog Log;
        ASSERT_EQ(SUCCESS, testLogCreateCollector(Log));
        // Three different non-zero seeds, so a stray write to a field shows up, as does a value
        // stored in the wrong one.
        Log->cKeepFiles = 7;
        Log->cbRotateSize = 1000;
        Log->cSecsRotateSlot = 10;
        EXPECT_EQ(t.rc, RTLogApplyTargets(Log, t.pszWords)) << t.pszWords;
        // All three fields are compared in every row: a word for one of them must not disturb the
        // other two.
        EXPECT_EQ(t.cKeep, Log->cKeepFiles) << t.pszWords;
        EXPECT_EQ(t.cbRotate, Log->cbRotateSize) << t.pszWords;
        EXPECT_EQ(t.cSecs, Log->cSecsRotateSlot) << t.pszWords;
    }
}

TEST(LogTargets, ValueAtEndOfTextReadsNoFurther)
{
    // The byte after the terminator is not part of the text: a parser that skips one character
    // after every value would go on with "stdout" here.
    static const char s_achText[] = "file=a.log\0stdout";
    ScopedLog Log;
    ASSERT_EQ(SUCCESS, testLogCreateCollector(Log));
    EXPECT_EQ(SUCCESS, RTLogApplyTargets(Log, s_achText));
    EXPECT_STREQ("a.log", Log->szLogPath);
    // This bit gives an overrun away. The array goes on with "stdout" behind the terminator, so
    // the target can be set only if the parser stepped over the end.
    EXPECT_EQ(0u, Log->fTargets & LOGTGT_STDOUT);
}

// The size is normalised before allocation: 0 selects 0x80000, anything under 0x1000 is raised to
// it, and the rest is rounded up to a multiple of 64. For 5000 that is 79 * 64 = 5056.
TEST(LogTargets, RingSizes)
{
    static const struct
    {
        const char *pszWords;
        uint32_t cbRing;
    } s_aTests[] = {
        {"ringbuf=100", 0x1000},                       // below the minimum
        {"ringbuf=0", 0x80000},                        // the default
        {"ringbuf=5000", 5056},                        // rounded up to 64
        {"ringbuf=4096", 4096},  {"ringbuf", 0x80000}, // the plain word sets up the default ring
    };
    for (const auto &t : s_aTests) {
        ScopedLog Log;
        ASSERT_EQ(SUCCESS, testLogCreateCollector(Log));
        EXPECT_EQ(SUCCESS, RTLogApplyTargets(Log, t.pszWords)) << t.pszWords;
        EXPECT_EQ(t.cbRing, Log->cbRing) << t.pszWords;
        // Has to be an ASSERT, because the comparisons below read through the pointer.
        ASSERT_NE(nullptr, Log->pchRing) << t.pszWords;
        // The start marker is 16 bytes: 14 characters, the written zero and the literal's own
        // terminator. Comparing with memcmp covers these zeros, which a string compare would stop
        // at.
        EXPECT_EQ(0, memcmp(Log->pchRing, "START RING BUF\0", 16));
        // The end marker occupies the last 16 bytes of cbRing, so the stated size includes both
        // markers. Three leading zeros, 12 characters and the terminator make up its 16 bytes.
        EXPECT_EQ(0, memcmp(Log->pchRing + t.cbRing - 16, "\0\0\0END RING BUF", 16));
    }
    ScopedLog Log;
    ASSERT_EQ(SUCCESS, testLogCreateCollector(Log));
    // As with "nofile=x", a negated word with a value is an error rather than a request to drop
    // the ring.
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTLogApplyTargets(Log, "noringbuf=4096"));
}

// One specification with the masks of the eight test groups before and after it. Elements missing
// from an initializer are zero, so {} stands for eight groups with no bits set.
struct GroupSpecCase
{
    const char *pszSpec;
    uint32_t afBefore[8];
    uint32_t afAfter[8];
};

// An item without suffix sets or, after "-", clears 0x11, so 0xFF becomes 0xEE. Level n is bit n +
// 3: "l2" gives 0x20, "l10" gives 0x2000 and "level12" gives 0x8000. With "=" the number is ORed
// in or masked out, which is why "all=0" changes nothing and "-all=~0" clears the masks. A "-"
// starts a new item even without a blank: "grp dev-grp" sets groups 6 and 2, then clears 6 again.
TEST(LogGroupSpec, EnablesAndDisablesByNameAndLevel)
{
    // Groups: 0 DEFAULT, 1 DEV_FOO, 2 dev, 3 BARFOO, 4 DABX, 5 DAXBX, 6 grp, 7 (no name).
    static const GroupSpecCase s_aTests[] = {
        {"all", {}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}},
        {"-all",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"ALL.l2", {}, {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}},
        {"all=0", {3, 3, 3, 3, 3, 3, 3, 3}, {3, 3, 3, 3, 3, 3, 3, 3}},
        {"-all=~0", {3, 3, 3, 3, 3, 3, 3, 3}, {}},
        {"allx", {}, {}},                             // an ordinary pattern, no such group
        {"DEV*", {}, {0, 0x11, 0x11, 0, 0, 0, 0, 0}}, // "DEV_FOO" and "dev"
        {"*FOO", {}, {0, 0x11, 0, 0x11, 0, 0, 0, 0}}, // "DEV_FOO" and "BARFOO"
        {"D*X", {}, {0, 0, 0, 0, 0x11, 0, 0, 0}},     // no retry after the first "X"
        {"grp.e.l3", {}, {0, 0, 0, 0, 0, 0, 0x55, 0}},
        {"grp.e=7", {}, {0, 0, 0, 0, 0, 0, 7, 0}}, // "=" drops the words before it
        {"grp.nonsense", {}, {}},                  // unknown word: no bits
        {"grp.level12.restrict", {}, {0, 0, 0, 0, 0, 0, 0x40008000, 0}},
        {"grp.warning.f.eo", {}, {0, 0, 0, 0, 0, 0, 0x7, 0}},
        {"grp.l", {}, {0, 0, 0, 0, 0, 0, 0x20, 0}},     // "l" is level 2
        {"grp.l10", {}, {0, 0, 0, 0, 0, 0, 0x2000, 0}}, // not "l1" followed by "0"
        {"grp.ex", {}, {}},                             // a word needs a non-alnum after it
        {"grp=0x30", {}, {0, 0, 0, 0, 0, 0, 0x30, 0}},
        {"grp dev-grp", {}, {0, 0, 0x11, 0, 0, 0, 0, 0}}, // later items override
        {" +dev\tgrp", {}, {0, 0, 0x11, 0, 0, 0, 0x11, 0}},
        {"dev;grp", {}, {}},                          // ";" does not end an item
        {"dev*.f", {}, {0, 0x2, 0x2, 0, 0, 0, 0, 0}}, // stars then the suffix
        {"DEV_FOOX", {}, {}},                         // the item outlasts the name
        {"DEV_FO", {}, {}},                           // the name outlasts the item
        {"", {}, {}},
    };
    for (const auto &t : s_aTests) {
        ScopedLog Log;
        ASSERT_EQ(SUCCESS, testLogCreateCollector(Log));
        // Fills the first eight masks directly, so the instance must have been created with at
        // least that many groups.
        memcpy(Log->afGroupMask, t.afBefore, sizeof(t.afBefore));
        // SUCCESS is expected throughout: a pattern that matches no group or a suffix word that is
        // unknown has no effect but is not an error.
        EXPECT_EQ(SUCCESS, RTLogApplyGroupSpec(Log, t.pszSpec)) << t.pszSpec;
        // Checks the groups that should not match too, which is what exposes a pattern that is too
        // greedy, such as "D*X" also taking "DAXBX".
        for (unsigned i = 0; i < 8; i++)
            EXPECT_EQ(t.afAfter[i], Log->afGroupMask[i])
                << "spec '" << t.pszSpec << "' group " << i;
    }
}

TEST(LogCreate, RefusesOutOfRangeArguments)
{
    // As many names as the largest count passed below, so that the count is the one thing wrong
    // with the call and the array really is that long.
    static std::vector<const char *> s_vecNames(8192, "G");
    // One slot more than the 128 allowed. Each gets a valid magic and the minimum capacity, so the
    // refusal must come from the count and not from a slot's contents.
    LOGBUFSLOT aSlots[129] = {};
    for (auto &Slot : aSlots) {
        Slot.uMagic = LOGBUFSLOT_MAGIC;
        Slot.cbCapacity = 1024;
    }
    auto create = [&](uint32_t cGroups, uint32_t cSlots, uint32_t cKeep, LOGINSTANCE **ppLog) {
        return RTLogInstanceCreate(ppLog, nullptr, 0, nullptr, cGroups, s_vecNames.data(), 0,
                                   cSlots, cSlots ? aSlots : nullptr, LOGTGT_USER, nullptr, cKeep,
                                   0, 0, nullptr, nullptr);
    };
    // Starts as a non-null dummy so the check after the first call can tell that a failed creation
    // resets the caller's pointer instead of leaving it alone.
    LOGINSTANCE *pLog = reinterpret_cast<LOGINSTANCE *>(1);
    EXPECT_EQ(ERR_VALUE_OUT_OF_BOUNDS, create(8192, 0, 0, &pLog));
    EXPECT_EQ(nullptr, pLog);
    EXPECT_EQ(ERR_VALUE_OUT_OF_BOUNDS, create(1, 129, 0, &pLog));
    EXPECT_EQ(ERR_VALUE_OUT_OF_BOUNDS, create(1, 0, 0x100000, &pLog));
    // Three groups but no name array: a non-zero group count makes the names mandatory.
    EXPECT_EQ(ERR_BAD_POINTER, RTLogInstanceCreate(&pLog, nullptr, 0, nullptr, 3, nullptr, 0, 0,
                                                   nullptr, 0, nullptr, 0, 0, 0, nullptr, nullptr));
    EXPECT_EQ(ERR_BAD_POINTER, create(1, 0, 0, nullptr));

    static const struct
    {
        // Four fields of the slot under test. Capacity must lie between 1024 and 67108864 (64
        // MiB), hence the rows with 1023 and 67108865, and a slot has to be handed over with
        // nothing in use.
        uint32_t uMagic, uMustBeZero, cbCapacity, cbUsed;
        bool fShared;
        int rc;
    } s_aSlotTests[] = {
        {LOGBUFSLOT_MAGIC + 1, 0, 1024, 0, false, ERR_WRONG_MAGIC},
        {LOGBUFSLOT_MAGIC, 1, 1024, 0, false, ERR_BAD_ARGUMENT},
        {LOGBUFSLOT_MAGIC, 0, 1024, 1, false, ERR_BAD_ARGUMENT},
        {LOGBUFSLOT_MAGIC, 0, 1023, 0, false, ERR_VALUE_OUT_OF_BOUNDS},
        {LOGBUFSLOT_MAGIC, 0, 67108865, 0, false, ERR_VALUE_OUT_OF_BOUNDS},
        {LOGBUFSLOT_MAGIC, 0, 1024, 0, true, ERR_BAD_ARGUMENT}, // shared state without buffer
    };
    LOGBUFSHARE Share = {};
    // The first slot is valid and the second carries the fault, so validation has to go through
    // the array and not stop at its first element.
    for (const auto &t : s_aSlotTests) {
        LOGBUFSLOT aTwo[2] = {};
        aTwo[0].uMagic = aTwo[1].uMagic = LOGBUFSLOT_MAGIC;
        aTwo[0].cbCapacity = 1024;
        aTwo[1] = {t.uMagic, t.uMustBeZero, t.cbCapacity,
                   t.cbUsed, nullptr,       t.fShared ? &Share : nullptr};
        EXPECT_EQ(t.rc, RTLogInstanceCreate(&pLog, nullptr, 0, nullptr, 0, nullptr, 0, 2, aTwo,
                                            LOGTGT_USER, nullptr, 0, 0, 0, nullptr, nullptr))
            << "slot size " << t.cbCapacity;
        EXPECT_EQ(nullptr, pLog);
    }
}

TEST(LogCreate, BlockSizeSummedWithoutWrapping)
{
    // 128 slots of 64 MiB: 8 GiB, which a 32-bit sum wraps to a block smaller than the buffers.
    std::vector<LOGBUFSLOT> vecSlots(128);
    for (auto &Slot : vecSlots)
        Slot = {LOGBUFSLOT_MAGIC, 0, LOG_SLOT_MAX, 0, nullptr, nullptr};
    // Just computes the size, so the 8 GiB case can be checked on any platform without allocating.
    // The slots have null text pointers, which makes their buffers part of the block.
    uint64_t cb = rtLogInstanceBlockSize(4, 0, 128, vecSlots.data());
    // Strictly greater, because the instance record needs room besides the buffers. The ull suffix
    // keeps this product in 64 bits; 2^7 * 2^26 = 2^33 would wrap to 0 in 32 bits.
    EXPECT_GT(cb, 128ull * LOG_SLOT_MAX);
    // Creation is tried with 32-bit pointers alone, where the block cannot be addressed and must
    // be refused. With 64-bit pointers the allocation might succeed and take 8 GiB.
    if (sizeof(void *) == 4) {
        LOGINSTANCE *pLog = nullptr;
        EXPECT_EQ(ERR_OUT_OF_MEMORY, RTLogInstanceCreate(&pLog, nullptr, 0, nullptr, 0, nullptr, 0,
                                                         128, vecSlots.data(), LOGTGT_USER, nullptr,
                                                         0, 0, 0, nullptr, nullptr));
        EXPECT_EQ(nullptr, pLog);
    }
}

TEST(LogCreate, SlotsOfTheCallerAndInternal)
{
    // Buffers allocated by the instance lie behind the record at 64-byte boundaries.
    LOGBUFSLOT aSlots[2] = {{LOGBUFSLOT_MAGIC, 0, 1030, 0, nullptr, nullptr},
                            {LOGBUFSLOT_MAGIC, 0, 2048, 0, nullptr, nullptr}};
    ScopedLog Log;
    ASSERT_EQ(SUCCESS, RTLogInstanceCreate(&Log.p, nullptr, 0, nullptr, 0, nullptr, 0, 2, aSlots,
                                           LOGTGT_USER, nullptr, 0, 0, 0, nullptr, nullptr));
    // The slots were passed in with null text pointers; creation writes the buffer addresses back
    // into the caller's array.
    ASSERT_NE(nullptr, aSlots[0].pchText);
    EXPECT_EQ(aSlots[0].pchText + 1088, aSlots[1].pchText); // 1030 rounded up to 64
    // The instance points into the caller's slot array instead of working on a copy, so that array
    // must stay alive as long as the instance does.
    EXPECT_EQ(&aSlots[0], Log->pCurSlot);
    EXPECT_EQ(2u, Log->cSlots);

    char achBuf[1024];
    LOGBUFSHARE Share = {};
    // Here the caller supplies the text buffer and the shared state, so nothing needs allocating
    // for this slot and the results can be read from achBuf and Share directly.
    LOGBUFSLOT Given = {LOGBUFSLOT_MAGIC, 0, sizeof(achBuf), 0, achBuf, &Share};
    ScopedLog Log2;
    ASSERT_EQ(SUCCESS,
              RTLogInstanceCreate(&Log2.p, nullptr, LOGOPT_BUFFERED, nullptr, 0, nullptr, 0, 1,
                                  &Given, LOGTGT_USER, nullptr, 0, 0, 0, nullptr, nullptr));
    // LOGOPT_BUFFERED keeps the text in the slot after the write. The slot stays terminated, which
    // lets the next check read it as a string.
    EXPECT_EQ(SUCCESS, RTLogWrite(Log2, 0, LOGGROUP_NONE, "abc"));
    EXPECT_STREQ("abc", achBuf);
    EXPECT_EQ(3u, Share.cbUsed); // mirrored for the reader
    Share.fConsumed = 1;         // the reader took it: the next message starts anew
    // Without the consumed mark, "de" would be added behind the pending text and give "abcde".
    // With it, writing restarts at offset 0.
    EXPECT_EQ(SUCCESS, RTLogWrite(Log2, 0, LOGGROUP_NONE, "de"));
    EXPECT_STREQ("de", achBuf);
    // The writer clears the mark once it has acted on it; left set, it would discard the following
    // message's predecessor again.
    EXPECT_EQ(0, Share.fConsumed);
}

// The base name "ZLT" yields four variables: the plain name for groups and the suffixes _DEST,
// _FLAGS and _MAX_PER_GROUP. They are applied on top of the creation arguments, so "stderr nouser"
// can remove the LOGTGT_USER passed in.
TEST(LogCreate, EnvironmentInOrder)
{
    TestSavedEnv Dest("ZLT_DEST"), Flags("ZLT_FLAGS"), Base("ZLT"), Max("ZLT_MAX_PER_GROUP");
    static const struct
    {
        const char *pszDest, *pszFlags, *pszGroups, *pszMax;
        uint32_t fTargets;
        uint64_t fOptions;
        // Mask of group 6, "grp", the one group the first row addresses: "grp.f" gives 0x2.
        uint32_t fGroup6;
        // The limit passed to creation is 9. It stays when the variable is absent or not a number,
        // "5" replaces it, and "0" becomes UINT32_MAX.
        uint32_t cMax;
    } s_aTests[] = {
        {"stderr nouser", "buffered", "grp.f", "5", LOGTGT_STDERR, LOGOPT_BUFFERED, 0x2, 5},
        {nullptr, nullptr, nullptr, "0", LOGTGT_USER, 0, 0, UINT32_MAX}, // 0: no limit
        {nullptr, nullptr, nullptr, "abc", LOGTGT_USER, 0, 0, 9},        // ignored
        {"bogus", "-", "", nullptr, LOGTGT_USER, 0, 0, 9},               // failures ignored
    };
    for (const auto &t : s_aTests) {
        testSetEnv("ZLT_DEST", t.pszDest);
        testSetEnv("ZLT_FLAGS", t.pszFlags);
        testSetEnv("ZLT", t.pszGroups);
        testSetEnv("ZLT_MAX_PER_GROUP", t.pszMax);
        ScopedLog Log;
        // Must come after the variables are set, as they are read during this call. Success is
        // asserted even for the row with "bogus" targets: bad environment text must not cost the
        // program its logger.
        ASSERT_EQ(SUCCESS,
                  RTLogInstanceCreate(&Log.p, "ZLT", 0, nullptr, g_cTestGroups, g_apszTestGroups, 9,
                                      0, nullptr, LOGTGT_USER, nullptr, 0, 0, 0, nullptr, nullptr));
        EXPECT_EQ(t.fTargets, Log->fTargets);
        EXPECT_EQ(t.fOptions, Log->fOptions);
        EXPECT_EQ(t.fGroup6, Log->afGroupMask[6]);
        EXPECT_EQ(t.cMax, Log->cMaxPerGroup);
    }
}

} // namespace
