// Log output: filtering, group limits, the prefix fields and line endings, buffering and the
// deferred file, slots, the ring, the file target with its modes, history and rotation, hooks,
// the bound print entry and several threads on one instance.
#include "log-test-util.h"
#include "../string/textpath-testutil.h"

#include <zema/err.h>
#include <zema/thread.h>
#include "internal/thread.h"
#include <zema/time.h>

#include <algorithm>
#include <atomic>
#include <string.h>
#include <thread>
#include <vector>

namespace {

/** Collects what each write-out of an instance sent to its targets, through the slot-full hook
 *  (called after every write-out with the slot's text still in place). */
struct WriteOutLog
{
    std::vector<std::string> vecPieces;
    static bool slotFull(LOGINSTANCE *pLog, LOGBUFSLOT *pSlot)
    {
        auto *pThis = static_cast<WriteOutLog *>(pLog->pvPrefixHookArg);
        pThis->vecPieces.emplace_back(pSlot->pchText, pSlot->cbUsed);
        return true;
    }
    std::string all() const
    {
        std::string str;
        for (const auto &s : vecPieces)
            str += s;
        return str;
    }
};

/** An instance of one 1024-byte slot whose write-outs are collected in Out. */
int createCapturing(ScopedLog &Log, WriteOutLog &Out, uint64_t fOptions, uint32_t fTargets = 0)
{
    static LOGBUFSLOT s_Slot;
    s_Slot = {LOGBUFSLOT_MAGIC, 0, 1024, 0, nullptr, nullptr};
    int rc =
        RTLogInstanceCreate(&Log.p, nullptr, fOptions, "all", g_cTestGroups, g_apszTestGroups, 0, 1,
                            &s_Slot, LOGTGT_USER | fTargets, nullptr, 0, 0, 0, nullptr, nullptr);
    if (RT_SUCCESS(rc)) {
        Log->pfnSlotFull = WriteOutLog::slotFull;
        Log->pvPrefixHookArg = &Out;
    }
    return rc;
}

/** Shape match: '9' a decimal digit, 'f' a lower-case hex digit, '_' a blank or digit, anything
 *  else itself. */
bool matchesShape(const std::string &str, const std::string &strShape)
{
    if (str.size() != strShape.size())
        return false;
    for (size_t i = 0; i < str.size(); i++) {
        char ch = str[i], chShape = strShape[i];
        bool fDigit = ch >= '0' && ch <= '9';
        if (chShape == '9'   ? !fDigit
            : chShape == 'f' ? !(fDigit || (ch >= 'a' && ch <= 'f'))
            : chShape == '_' ? !(fDigit || ch == ' ')
                             : ch != chShape)
            return false;
    }
    return true;
}

std::string hex8(uint32_t u)
{
    char sz[16];
    snprintf(sz, sizeof(sz), "%08x", u);
    return sz;
}

/** The lock and thread-name fields of the calling thread: the registry may or may not know it,
 *  depending on whether a test registered it already. */
std::string locksField()
{
    return RTThreadCurrentRecord() != NIL_RTTHREAD ? "0/0 " : "?/? ";
}
std::string threadField()
{
    std::string str = RTThreadCurrentName() ? RTThreadCurrentName() : "";
    str.resize(std::max<size_t>(str.size(), 8), ' ');
    return str + " ";
}

size_t customPrefix(LOGINSTANCE *, char *pchOut, size_t cchRoom, void *)
{
    memset(pchOut, 'C', 40 < cchRoom ? 40 : cchRoom); // asks for more than its room
    return 40;
}

TEST(LogPrefix, EachFieldAloneOnEveryLine)
{
    testLogRecordStart();
    std::string const strTid = hex8(RTThreadNativeSelf());
    std::string const strPid = hex8(rtLogNativeProcessId());
    static const struct
    {
        uint64_t fOption;
        uint32_t iGroup;
        const char *pszShape; // of one prefix; empty: the expected text is built below
    } s_aTests[] = {
        {LOGOPT_SHOW_NANOTS, LOGGROUP_NONE, "ffffffffffffffff "},
        {LOGOPT_SHOW_NANOTS | LOGOPT_DECIMAL, LOGGROUP_NONE, "________________ "},
        {LOGOPT_SHOW_TSC, LOGGROUP_NONE, "ffffffffffffffff "},
        {LOGOPT_SHOW_UPTIME_MS, LOGGROUP_NONE, "999999999 "},
        {LOGOPT_SHOW_TIME, LOGGROUP_NONE, "99:99:99.999999 "},
        {LOGOPT_SHOW_UPTIME, LOGGROUP_NONE, "99:99:99.999999 "},
        {LOGOPT_SHOW_CPU, LOGGROUP_NONE, "ff "},
        {LOGOPT_SHOW_FLAGS, 6, "00000014 "},
        {LOGOPT_SHOW_GROUP_NAME, 6, "grp      "},
        {LOGOPT_SHOW_GROUP_NAME, 3, "BARFOO   "},
        {LOGOPT_SHOW_GROUP_NAME, 7, "         "}, // a group without a name
        {LOGOPT_SHOW_GROUP_NAME, LOGGROUP_NONE, "         "},
        {LOGOPT_SHOW_GROUP_NUM, 6, "006 "},
        {LOGOPT_SHOW_GROUP_NUM, LOGGROUP_NONE, "-1  "},
        {LOGOPT_SHOW_LEVEL, 6, "warn     "}, // mask 0x15 & levels 0x4
        {LOGOPT_SHOW_CUSTOM, LOGGROUP_NONE, "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC "},
        {LOGOPT_SHOW_LOCKS, LOGGROUP_NONE, ""},
        {LOGOPT_SHOW_THREAD, LOGGROUP_NONE, ""},
        {LOGOPT_SHOW_PID, LOGGROUP_NONE, ""},
        {LOGOPT_SHOW_TID, LOGGROUP_NONE, ""},
    };
    for (const auto &t : s_aTests) {
        ScopedLog Log;
        ASSERT_EQ(SUCCESS, testLogCreateCollector(Log, t.fOption, "all grp.e"));
        Log->pfnPrefixHook = customPrefix;
        uint32_t fLevels = t.iGroup == 6 ? LOGLVL_WARN | LOGLVL_1 : 0;
        if (t.fOption == LOGOPT_SHOW_LEVEL)
            fLevels = LOGLVL_WARN;
        ASSERT_EQ(SUCCESS, RTLogWrite(Log, fLevels, t.iGroup, "a\nb\n"));
        std::string strText = testLogSlotText(Log);
        std::string strPrefix = t.pszShape;
        if (t.fOption == LOGOPT_SHOW_PID)
            strPrefix = strPid + " ";
        else if (t.fOption == LOGOPT_SHOW_TID)
            strPrefix = strTid + " ";
        else if (t.fOption == LOGOPT_SHOW_LOCKS)
            strPrefix = locksField();
        else if (t.fOption == LOGOPT_SHOW_THREAD)
            strPrefix = threadField();
        size_t cch = strPrefix.size();
        ASSERT_EQ(2 * cch + 4, strText.size()) << strText;
        EXPECT_TRUE(matchesShape(strText.substr(0, cch), strPrefix)) << strText;
        EXPECT_EQ("a\n", strText.substr(cch, 2));
        EXPECT_TRUE(matchesShape(strText.substr(cch + 2, cch), strPrefix)) << strText;
        EXPECT_EQ("b\n", strText.substr(2 * cch + 2));
    }
}

TEST(LogPrefix, LevelWords)
{
    static const struct
    {
        uint32_t fLevels;
        const char *pszWord;
    } s_aTests[] = {
        {0, "--------"},
        {LOGLVL_FLOW, "flow    "},
        {LOGLVL_1, "level 1 "},
        {LOGLVL_12, "level 12"},
        {LOGLVL_FLOW | LOGLVL_WARN, "????????"},
    };
    for (const auto &t : s_aTests) {
        ScopedLog Log;
        ASSERT_EQ(SUCCESS, testLogCreateCollector(Log, LOGOPT_SHOW_LEVEL, "all=~0"));
        ASSERT_EQ(SUCCESS, RTLogWrite(Log, t.fLevels, 2, "x"));
        EXPECT_EQ(std::string(t.pszWord) + " x", testLogSlotText(Log));
    }
}

TEST(LogPrefix, AllFieldsTogetherInOrder)
{
    testLogRecordStart();
    ScopedLog Log;
    ASSERT_EQ(SUCCESS, testLogCreateCollector(Log, 0x7DFF8000ull & ~LOGOPT_SHOW_CUSTOM, "all"));
    ASSERT_EQ(SUCCESS, RTLogWrite(Log, LOGLVL_1, 2, "m\n"));
    std::string const strShape = "ffffffffffffffff ffffffffffffffff 999999999 99:99:99.999999 "
                                 "99:99:99.999999 "
                                 + hex8(rtLogNativeProcessId()) + " " + hex8(RTThreadNativeSelf())
                                 + "          ff ?/? 00000010 dev      002 level 1  m\n";
    EXPECT_TRUE(matchesShape(testLogSlotText(Log), strShape)) << testLogSlotText(Log);
}

TEST(LogPrefix, TimeOfDayMatchesTheWallClock)
{
    // The field reuses its break-down within a second: it must still follow the clock.
    auto secOfDay = [] {
        RTTIMESPEC Now;
        RTTIMEFIELDS F;
        RTTimeBreakDown(&F, RTTimeWallNow(&Now));
        return F.hour * 3600u + F.minute * 60u + F.second;
    };
    ScopedLog Log;
    ASSERT_EQ(SUCCESS, testLogCreateCollector(Log, LOGOPT_SHOW_TIME));
    for (unsigned i = 0; i < 3; i++) {
        testLogSlotClear(Log);
        unsigned uBefore = secOfDay();
        ASSERT_EQ(SUCCESS, RTLogWrite(Log, 0, LOGGROUP_NONE, "x\n"));
        unsigned uAfter = secOfDay();
        unsigned uHour = 99, uMinute = 99, uSecond = 99;
        ASSERT_EQ(3, sscanf(testLogSlotText(Log).c_str(), "%u:%u:%u.", &uHour, &uMinute, &uSecond));
        unsigned uPrinted = uHour * 3600 + uMinute * 60 + uSecond;
        if (uBefore <= uAfter) { // not across midnight
            EXPECT_TRUE(uBefore <= uPrinted && uPrinted <= uAfter) << testLogSlotText(Log);
        }
    }
}

TEST(LogPrefix, RegisteredThreadShowsItsNameAndNotTheLoggersOwnLock)
{
    int rc = rtThreadRegistryInit();
    ASSERT_TRUE(rc == SUCCESS || rc == INF_ALREADY_SET_UP) << rc;
    ASSERT_NE(NIL_RTTHREAD, RTThreadCurrentRecord());
    ScopedLog Log;
    ASSERT_EQ(SUCCESS, testLogCreateCollector(Log, LOGOPT_SHOW_THREAD | LOGOPT_SHOW_LOCKS));
    ASSERT_EQ(SUCCESS, RTLogWrite(Log, 0, LOGGROUP_NONE, "x\n"));
    // Written while the instance holds its own lock: that hold is the baseline, not a lock of
    // the caller's.
    EXPECT_EQ(std::string(RTThreadCurrentName()) + "     0/0 x\n", testLogSlotText(Log));
}

TEST(LogPrefix, RelativeTimesAreDifferencesToThePreviousLine)
{
    ScopedLog Log;
    ASSERT_EQ(SUCCESS,
              testLogCreateCollector(Log, LOGOPT_SHOW_NANOTS | LOGOPT_REL_TIME | LOGOPT_DECIMAL));
    uint64_t const uBefore = RTTimeMonotonicNs();
    ASSERT_EQ(SUCCESS, RTLogWrite(Log, 0, LOGGROUP_NONE, "a\n"));
    ASSERT_EQ(SUCCESS, RTLogWrite(Log, 0, LOGGROUP_NONE, "b\n"));
    uint64_t const uElapsed = RTTimeMonotonicNs() - uBefore;
    unsigned long long uFirst = 0, uSecond = 0;
    ASSERT_EQ(2, sscanf(testLogSlotText(Log).c_str(), "%llu a\n%llu b", &uFirst, &uSecond))
        << testLogSlotText(Log);
    EXPECT_LE(uSecond, uElapsed); // only the time between the two lines
    std::string strText = testLogSlotText(Log);
    std::string strSecond = strText.substr(strText.find('\n') + 1);
    ASSERT_EQ(19u, strSecond.size()) << strText; // right-aligned in 16 columns, blank, "b\n"
    EXPECT_EQ(' ', strSecond[0]);
}

TEST(LogPrefix, MessageWithoutLineFeedContinuesTheLine)
{
    ScopedLog Log;
    ASSERT_EQ(SUCCESS, testLogCreateCollector(Log, LOGOPT_SHOW_TID | LOGOPT_SHOW_GROUP_NUM));
    ASSERT_EQ(SUCCESS, RTLogWrite(Log, 0, LOGGROUP_NONE, "a\nb"));
    ASSERT_EQ(SUCCESS, RTLogWrite(Log, 0, LOGGROUP_NONE, "c\n"));
    std::string const strTid = hex8(RTThreadNativeSelf());
    EXPECT_EQ(strTid + " -1  a\n" + strTid + " -1  bc\n", testLogSlotText(Log));
}

TEST(LogPrefix, ALineFeedAnywhereInAMessageStartsALine)
{
    // The line feed search goes by blocks from 16 bytes on, the last block ending with the
    // text: a line feed at every place of messages around those sizes, through the in-place
    // stage (a prefix) and the sink (CR LF endings).
    std::string const strTid = hex8(RTThreadNativeSelf()) + " ";
    for (uint64_t fCrLf : {uint64_t(0), uint64_t(LOGOPT_CRLF)})
        for (size_t cch = 1; cch <= 70; cch++)
            for (size_t off = 0; off < cch; off++) {
                ScopedLog Log;
                ASSERT_EQ(SUCCESS, testLogCreateCollector(Log, LOGOPT_SHOW_TID | fCrLf));
                std::string strMsg(cch, 'a');
                strMsg[off] = '\n';
                ASSERT_EQ(SUCCESS, RTLogWrite(Log, 0, LOGGROUP_NONE, "%s|", strMsg.c_str()));
                std::string const strEnd = fCrLf ? "\r\n" : "\n";
                EXPECT_EQ(strTid + std::string(off, 'a') + strEnd + strTid
                              + std::string(cch - off - 1, 'a') + "|",
                          testLogSlotText(Log))
                    << cch << " bytes, line feed at " << off << (fCrLf ? ", CR LF" : "");
            }
}

TEST(LogPrefix, DueOnlyWithTextAndAfterEveryLineFeed)
{
    // Messages formatted straight behind a prefix built beforehand: an empty one leaves no
    // prefix, one past the staging buffer and line feeds inside still get theirs.
    ScopedLog Log;
    ASSERT_EQ(SUCCESS, testLogCreateCollector(Log, LOGOPT_SHOW_TID));
    std::string const strTid = hex8(RTThreadNativeSelf()) + " ";
    std::string const strLong1(150, 'L'), strLong2(300, 'M');
    ASSERT_EQ(SUCCESS, RTLogWrite(Log, 0, LOGGROUP_NONE, "%s", ""));
    EXPECT_EQ("", testLogSlotText(Log));
    ASSERT_EQ(SUCCESS, RTLogWrite(Log, 0, LOGGROUP_NONE, "x"));
    ASSERT_EQ(SUCCESS, RTLogWrite(Log, 0, LOGGROUP_NONE, "%s", ""));
    ASSERT_EQ(SUCCESS, RTLogWrite(Log, 0, LOGGROUP_NONE, "y\n"));
    ASSERT_EQ(SUCCESS, RTLogWrite(Log, 0, LOGGROUP_NONE, "a\nb\n\nc"));
    ASSERT_EQ(SUCCESS,
              RTLogWrite(Log, 0, LOGGROUP_NONE, "\n%s\n%s\n", strLong1.c_str(), strLong2.c_str()));
    // A first piece too long for the staging buffer.
    ASSERT_EQ(SUCCESS, RTLogWrite(Log, 0, LOGGROUP_NONE, "%s\n", strLong2.c_str()));
    EXPECT_EQ(strTid + "xy\n" + strTid + "a\n" + strTid + "b\n" + strTid + "\n" + strTid + "c\n"
                  + strTid + strLong1 + "\n" + strTid + strLong2 + "\n" + strTid + strLong2 + "\n",
              testLogSlotText(Log));
}

TEST(LogLineEnds, CrLfAndTheLineFeedAtASlotEnd)
{
    {
        ScopedLog Log;
        ASSERT_EQ(SUCCESS, testLogCreateCollector(Log, LOGOPT_CRLF));
        ASSERT_EQ(SUCCESS, RTLogWrite(Log, 0, LOGGROUP_NONE, "a\nb\n\n"));
        EXPECT_EQ("a\r\nb\r\n\r\n", testLogSlotText(Log));
    }
    // 1022 bytes and a line feed in a 1024-byte slot: after the text one byte of room is left,
    // too little for CR LF, so the pair starts the next write-out.
    WriteOutLog Out;
    ScopedLog Log;
    ASSERT_EQ(SUCCESS, createCapturing(Log, Out, LOGOPT_CRLF | LOGOPT_BUFFERED));
    std::string strLine(1022, 'a');
    ASSERT_EQ(SUCCESS, RTLogWrite(Log, 0, LOGGROUP_NONE, "%s\n", strLine.c_str()));
    ASSERT_EQ(SUCCESS, RTLogInstanceFlush(Log));
    ASSERT_EQ(2u, Out.vecPieces.size());
    EXPECT_EQ(strLine, Out.vecPieces[0]);
    EXPECT_EQ("\r\n", Out.vecPieces[1]);
}

TEST(LogFilter, WhatPasses)
{
    static const struct
    {
        uint64_t fOptions;
        uint32_t fTargets;
        uint32_t cGroups;
        uint32_t fLevels;
        uint32_t iGroup;
        const char *pszFormat;
        int rc;
    } s_aTests[] = {
        {0, LOGTGT_USER, 8, 0, LOGGROUP_NONE, "x", SUCCESS}, // no group: no mask
        {0, LOGTGT_USER, 8, 0, LOGGROUP_NONE, "", INF_LOG_SUPPRESSED},
        {0, LOGTGT_USER, 8, 0, LOGGROUP_NONE, nullptr, INF_LOG_SUPPRESSED},
        {LOGOPT_DISABLED, LOGTGT_USER, 8, 0, LOGGROUP_NONE, "x", INF_LOG_SUPPRESSED},
        {0, 0, 8, 0, LOGGROUP_NONE, "x", INF_LOG_SUPPRESSED}, // no targets
        {0, LOGTGT_USER, 8, 0, 6, "x", SUCCESS},              // grp has 0x11
        {0, LOGTGT_USER, 8, LOGLVL_1, 6, "x", SUCCESS},
        {0, LOGTGT_USER, 8, LOGLVL_FLOW, 6, "x", INF_LOG_SUPPRESSED}, // bit missing
        {0, LOGTGT_USER, 8, 0, 2, "x", INF_LOG_SUPPRESSED},           // dev: mask 0
        {0, LOGTGT_USER, 8, 0, 8, "x", INF_LOG_SUPPRESSED},           // beyond: group 0 (0)
        // No groups at all: there is no mask to read, every message counts as group 0.
        {0, LOGTGT_USER, 0, LOGLVL_FLOW, 5, "x", SUCCESS},
    };
    for (const auto &t : s_aTests) {
        ScopedLog Log;
        ASSERT_EQ(SUCCESS,
                  RTLogInstanceCreate(&Log.p, nullptr, t.fOptions, "grp", t.cGroups,
                                      t.cGroups ? g_apszTestGroups : nullptr, 0, 0, nullptr,
                                      t.fTargets, nullptr, 0, 0, 0, nullptr, nullptr));
        EXPECT_EQ(t.rc, RTLogWrite(Log, t.fLevels, t.iGroup, t.pszFormat))
            << "group " << t.iGroup << " levels " << t.fLevels;
    }
    ScopedLog Log;
    ASSERT_EQ(SUCCESS, testLogCreateCollector(Log, 0, "DEFAULT"));
    EXPECT_EQ(SUCCESS, RTLogWrite(Log, 0, 100, "beyond"));        // group 0's mask
    EXPECT_EQ(SUCCESS, RTLogWrite(Log, 0, LOGGROUP_NONE, "%Z!")); // unknown conversion
    EXPECT_EQ("beyond!", testLogSlotText(Log));
    LOGINSTANCE *pDead = Log.p;
    uint32_t uMagic = pDead->uMagic;
    pDead->uMagic = 0;
    EXPECT_EQ(ERR_WRONG_MAGIC, RTLogWrite(pDead, 0, LOGGROUP_NONE, "x"));
    EXPECT_EQ(ERR_WRONG_MAGIC, RTLogInstanceFlush(pDead));
    pDead->uMagic = uMagic;
    pDead->uLayoutRevision = 11;
    EXPECT_EQ(ERR_LOGGER_LAYOUT_MISMATCH, RTLogWrite(pDead, 0, LOGGROUP_NONE, "x"));
    pDead->uLayoutRevision = LOGINSTANCE_LAYOUT_REVISION;
}

TEST(LogGroupLimits, CounterStopsAndMutingLineAppearsOnce)
{
    ScopedLog Log;
    ASSERT_EQ(SUCCESS,
              RTLogInstanceCreate(&Log.p, nullptr, LOGOPT_BUFFERED | LOGOPT_GROUP_LIMITS,
                                  "all=0x40000011", g_cTestGroups, g_apszTestGroups, 3, 0, nullptr,
                                  LOGTGT_USER, nullptr, 0, 0, 0, nullptr, nullptr));
    for (unsigned i = 1; i <= 5; i++) {
        EXPECT_EQ(SUCCESS, RTLogWrite(Log, 0, 6, "m%u\n", i));
        EXPECT_EQ(SUCCESS, RTLogWrite(Log, 0, 7, "n%u\n", i));
    }
    EXPECT_EQ(3u, Log->pacGroupCount[6]);
    EXPECT_EQ(3u, Log->pacGroupCount[7]);
    EXPECT_EQ("m1\nn1\nm2\nn2\nm3\n3 messages from group grp (#6), muting it.\n"
              "n3\n3 messages from group #7, muting it.\n",
              testLogSlotText(Log));
    // Groups without the restrict bit are not counted.
    EXPECT_EQ(SUCCESS, RTLogApplyGroupSpec(Log, "-grp.restrict"));
    testLogSlotClear(Log);
    EXPECT_EQ(SUCCESS, RTLogWrite(Log, 0, 6, "free"));
    EXPECT_EQ("free", testLogSlotText(Log));
}

TEST(LogBuffering, UnbufferedBufferedAndDeferred)
{
    {
        WriteOutLog Out;
        ScopedLog Log;
        ASSERT_EQ(SUCCESS, createCapturing(Log, Out, 0));
        RTLogWrite(Log, 0, LOGGROUP_NONE, "one ");
        RTLogWrite(Log, 0, LOGGROUP_NONE, "two");
        EXPECT_EQ((std::vector<std::string>{"one ", "two"}), Out.vecPieces);
    }
    {
        WriteOutLog Out;
        ScopedLog Log;
        ASSERT_EQ(SUCCESS, createCapturing(Log, Out, LOGOPT_BUFFERED));
        RTLogWrite(Log, 0, LOGGROUP_NONE, "one ");
        RTLogWrite(Log, 0, LOGGROUP_NONE, "two");
        EXPECT_TRUE(Out.vecPieces.empty());
        // A full slot goes out by itself; the rest waits for the flush.
        std::string strBig(1500, 'b');
        RTLogWrite(Log, 0, LOGGROUP_NONE, "%s", strBig.c_str());
        ASSERT_EQ(1u, Out.vecPieces.size());
        EXPECT_EQ(1023u, Out.vecPieces[0].size());
        EXPECT_EQ(SUCCESS, RTLogInstanceFlush(Log));
        EXPECT_EQ("one two" + strBig, Out.all());
    }
    for (bool fCrLf : {false, true}) {
        // Deferred file: 600 bytes in a 1024-byte slot keep the first half and the drop marker.
        WriteOutLog Out;
        ScopedLog Log;
        ASSERT_EQ(SUCCESS, createCapturing(Log, Out, fCrLf ? LOGOPT_CRLF : 0));
        Log->fTargets |= LOGTGT_DEFER_FILE | LOGTGT_FILE;
        std::string strText(600, 'd');
        RTLogWrite(Log, 0, LOGGROUP_NONE, "%s", strText.c_str());
        const char *pszMarker = fCrLf ? "\r\n[DROP DROP DROP]\r\n" : "\n[DROP DROP DROP]\n";
        EXPECT_EQ(std::string(512, 'd') + pszMarker, testLogSlotText(Log));
        EXPECT_TRUE(Out.vecPieces.empty());
        // Each later write-out that finds the slot more than half full drops again.
        RTLogWrite(Log, 0, LOGGROUP_NONE, "%s", strText.c_str());
        EXPECT_EQ(std::string(512, 'd') + pszMarker, testLogSlotText(Log));
    }
}

TEST(LogSlots, SlotFullSwitchesToTheNextSlot)
{
    static LOGBUFSLOT s_aSlots[2];
    s_aSlots[0] = s_aSlots[1] = {LOGBUFSLOT_MAGIC, 0, 1024, 0, nullptr, nullptr};
    ScopedLog Log;
    ASSERT_EQ(SUCCESS, RTLogInstanceCreate(&Log.p, nullptr, 0, nullptr, 0, nullptr, 0, 2, s_aSlots,
                                           LOGTGT_USER, nullptr, 0, 0, 0, nullptr, nullptr));
    Log->pfnSlotFull = [](LOGINSTANCE *, LOGBUFSLOT *) { return false; };
    RTLogWrite(Log, 0, LOGGROUP_NONE, "first");
    EXPECT_EQ(1u, Log->iCurSlot);
    EXPECT_STREQ("first", s_aSlots[0].pchText); // kept for its reader
    RTLogWrite(Log, 0, LOGGROUP_NONE, "second");
    EXPECT_EQ(0u, Log->iCurSlot);
    EXPECT_STREQ("second", s_aSlots[1].pchText);
}

/** A file target written through the ring; the file shows what the drains sent. */
class LogRingTest : public ::testing::Test
{
protected:
    std::string m_strFile = testLogFileName();
    ScopedLog m_Log;
    std::string m_strInput;
    void SetUp() override
    {
        ASSERT_EQ(SUCCESS, RTLogInstanceCreate(&m_Log.p, nullptr, 0, nullptr, 0, nullptr, 0, 0,
                                               nullptr, LOGTGT_FILE, nullptr, 0, 0, 0, nullptr,
                                               "%s", m_strFile.c_str()));
        for (unsigned i = 0; m_strInput.size() < 5000; i++)
            m_strInput += static_cast<char>('A' + i % 26 + (i / 26 % 2) * 32);
        m_strInput.resize(5000);
    }
    void TearDown() override
    {
        RTLogInstanceDestroy(m_Log.p);
        m_Log.p = nullptr;
        RTFileRemove(m_strFile.c_str());
    }
    void write(const std::string &str)
    {
        // In pieces, as messages arrive.
        for (size_t off = 0; off < str.size(); off += 700)
            ASSERT_EQ(SUCCESS, RTLogWrite(m_Log, 0, LOGGROUP_NONE, "%.*s",
                                          static_cast<int>(std::min<size_t>(700, str.size() - off)),
                                          str.c_str() + off));
    }
    void expectMarkers()
    {
        EXPECT_EQ(0, memcmp(m_Log->pchRing, "START RING BUF\0", 16));
        EXPECT_EQ(0, memcmp(m_Log->pchRing + m_Log->cbRing - 16, "\0\0\0END RING BUF", 16));
    }
    std::string flushed()
    {
        EXPECT_EQ(SUCCESS, RTLogInstanceFlush(m_Log));
        return testReadFile(m_strFile.c_str());
    }
};

TEST_F(LogRingTest, WrappedRingDrainsOldestFirstOnce)
{
    ASSERT_EQ(SUCCESS, RTLogApplyTargets(m_Log, "ringbuf=4096"));
    write(m_strInput);
    EXPECT_EQ("", testReadFile(m_strFile.c_str())); // nothing reached the file yet
    expectMarkers();
    // 4064 data bytes; 5000 written leave the position at 936; the byte there is the NUL.
    EXPECT_EQ("\n*FLUSH RING BUF*\n" + m_strInput.substr(937), flushed());
    std::string strAfter = flushed();
    EXPECT_EQ(18u + 4063u, strAfter.size()); // the second flush wrote nothing
    expectMarkers();
}

TEST_F(LogRingTest, UnwrappedRingDrainsThePendingBytes)
{
    ASSERT_EQ(SUCCESS, RTLogApplyTargets(m_Log, "ringbuf=4096"));
    write(m_strInput.substr(0, 3000));
    EXPECT_EQ(m_strInput.substr(0, 3000), flushed());
    // The position wraps to 936, but fewer bytes than the area are pending: two pieces.
    write(m_strInput.substr(3000));
    EXPECT_EQ(m_strInput, flushed());
}

TEST_F(LogRingTest, ResizeWrappedRingLargerKeepsNewestAndAddsNoGarbage)
{
    ASSERT_EQ(SUCCESS, RTLogApplyTargets(m_Log, "ringbuf=4096"));
    write(m_strInput);
    ASSERT_EQ(SUCCESS, RTLogApplyTargets(m_Log, "ringbuf=8192"));
    expectMarkers();
    EXPECT_EQ(8192u, m_Log->cbRing);
    EXPECT_EQ(m_strInput.substr(937), flushed()); // no zero bytes from the new space
    write("tail");
    EXPECT_EQ(m_strInput.substr(937) + "tail", flushed());
}

TEST_F(LogRingTest, ResizeSmallerKeepsNewestBytes)
{
    ASSERT_EQ(SUCCESS, RTLogApplyTargets(m_Log, "ringbuf=8192"));
    write(m_strInput);
    // The position (5000) lies beyond the new size: the newest bytes move to the front.
    ASSERT_EQ(SUCCESS, RTLogApplyTargets(m_Log, "ringbuf=4096"));
    expectMarkers();
    EXPECT_LE(m_Log->pchRingPos, m_Log->pchRing + 4096 - 16);
    EXPECT_EQ("\n*FLUSH RING BUF*\n" + m_strInput.substr(5000 - 4063), flushed());
}

TEST_F(LogRingTest, ResizeWrappedRingSmaller)
{
    ASSERT_EQ(SUCCESS, RTLogApplyTargets(m_Log, "ringbuf=8192"));
    std::string strTwice = m_strInput + m_strInput; // 10000 bytes: wrapped
    write(strTwice);
    ASSERT_EQ(SUCCESS, RTLogApplyTargets(m_Log, "ringbuf=4096"));
    expectMarkers();
    EXPECT_EQ("\n*FLUSH RING BUF*\n" + strTwice.substr(10000 - 4063), flushed());
}

TEST(LogRing, DrainsIntoATargetPastTheSlotSize)
{
    // A ring larger than the one 1024-byte slot: the drain hands the file its pieces directly.
    std::string strFile = testLogFileName();
    static LOGBUFSLOT s_Slot;
    s_Slot = {LOGBUFSLOT_MAGIC, 0, 1024, 0, nullptr, nullptr};
    std::string strText;
    for (unsigned i = 0; strText.size() < 20000; i++)
        strText += "line " + std::to_string(i) + "\n";
    {
        ScopedLog Log;
        ASSERT_EQ(SUCCESS,
                  RTLogInstanceCreate(&Log.p, nullptr, 0, nullptr, 0, nullptr, 0, 1, &s_Slot, 0,
                                      nullptr, 0, 0, 0, nullptr, "%s", strFile.c_str()));
        ASSERT_EQ(SUCCESS, RTLogApplyTargets(Log, "ringbuf=65536"));
        for (size_t off = 0; off < strText.size(); off += 900)
            RTLogWrite(Log, 0, LOGGROUP_NONE, "%s", strText.substr(off, 900).c_str());
        EXPECT_EQ("", testReadFile(strFile.c_str()));
        EXPECT_EQ(SUCCESS, RTLogInstanceFlush(Log));
    }
    EXPECT_EQ(strText, testReadFile(strFile.c_str()));
    RTFileRemove(strFile.c_str());
}

/** Log files named after the test, with their history, removed afterwards. */
class LogFileTest : public ::testing::Test
{
protected:
    std::string m_strFile = testLogFileName();
    std::string hist(unsigned i) const { return m_strFile + "." + std::to_string(i); }
    void TearDown() override
    {
        RTRemoveTree();
        rtLogTestSetClock(nullptr);
        rtLogTestSetSleep(nullptr);
    }
    void RTRemoveTree()
    {
        RTFileRemove(m_strFile.c_str());
        for (unsigned i = 1; i <= 6; i++)
            RTFileRemove(hist(i).c_str());
    }
    int create(ScopedLog &Log, uint64_t fOptions, uint32_t cKeep, uint64_t cbRotate, uint32_t cSecs,
               FNLOGPHASEHOOK *pfnHook = nullptr)
    {
        return RTLogInstanceCreate(&Log.p, nullptr, fOptions, nullptr, 0, nullptr, 0, 0, nullptr, 0,
                                   pfnHook, cKeep, cbRotate, cSecs, nullptr, "%s",
                                   m_strFile.c_str());
    }
};

TEST_F(LogFileTest, OverwriteAndAppend)
{
    testWriteFile(m_strFile.c_str(), "old\n");
    {
        ScopedLog Log;
        ASSERT_EQ(SUCCESS, create(Log, LOGOPT_APPEND, 0, 0, 0));
        EXPECT_EQ(LOGTGT_FILE, Log->fTargets); // a file name sets the file target
        RTLogWrite(Log, 0, LOGGROUP_NONE, "appended\n");
    }
    EXPECT_EQ("old\nappended\n", testReadFile(m_strFile.c_str()));
    {
        ScopedLog Log;
        ASSERT_EQ(SUCCESS, create(Log, 0, 0, 0, 0));
        RTLogWrite(Log, 0, LOGGROUP_NONE, "new\n");
    }
    EXPECT_EQ("new\n", testReadFile(m_strFile.c_str()));
    {
        ScopedLog Log;
        ASSERT_EQ(SUCCESS,
                  create(Log, LOGOPT_BUFFERED | LOGOPT_FLUSH | LOGOPT_WRITE_THROUGH, 0, 0, 0));
        RTLogWrite(Log, 0, LOGGROUP_NONE, "buffered\n");
        EXPECT_EQ("", testReadFile(m_strFile.c_str()));
    } // destruction writes out the slot
    EXPECT_EQ("buffered\n", testReadFile(m_strFile.c_str()));

    RTERRINFO ErrInfo;
    char szMsg[256];
    RTErrInfoInit(&ErrInfo, szMsg, sizeof(szMsg));
    LOGINSTANCE *pLog = nullptr;
    int rc = RTLogInstanceCreate(&pLog, nullptr, 0, nullptr, 0, nullptr, 0, 0, nullptr, 0, nullptr,
                                 0, 0, 0, &ErrInfo, "no-such-dir/%s", m_strFile.c_str());
    EXPECT_TRUE(rc == ERR_NO_SUCH_PATH || rc == ERR_NO_SUCH_FILE) << rc; // POSIX cannot tell
    EXPECT_EQ(rc, ErrInfo.rcInfo);
    EXPECT_EQ(nullptr, pLog);
    EXPECT_EQ("could not open file 'no-such-dir/" + m_strFile + "' (fOpen=0x282)",
              std::string(szMsg));
}

TEST_F(LogFileTest, HistoryAtCreation)
{
    // Two kept files, four present: .1 -> .2, the log -> .1, .3 is deleted.
    testWriteFile(m_strFile.c_str(), "live");
    testWriteFile(hist(1).c_str(), "one");
    testWriteFile(hist(2).c_str(), "two");
    testWriteFile(hist(3).c_str(), "three");
    ScopedLog Log;
    ASSERT_EQ(SUCCESS, create(Log, 0, 2, 0, 0));
    EXPECT_EQ("", testReadFile(m_strFile.c_str()));
    EXPECT_EQ("live", testReadFile(hist(1).c_str()));
    EXPECT_EQ("one", testReadFile(hist(2).c_str()));
    EXPECT_EQ("<missing>", testReadFile(hist(3).c_str()));
}

TEST_F(LogFileTest, MissingMiddleFile)
{
    // No ".1": renaming it fails with "no such file", so its target ".2" is deleted instead.
    testWriteFile(m_strFile.c_str(), "live");
    testWriteFile(hist(2).c_str(), "two");
    ScopedLog Log;
    ASSERT_EQ(SUCCESS, create(Log, 0, 2, 0, 0));
    EXPECT_EQ("live", testReadFile(hist(1).c_str()));
    EXPECT_EQ("<missing>", testReadFile(hist(2).c_str()));
}

TEST_F(LogFileTest, RotationBySize)
{
    std::vector<std::string> vecPhases;
    static std::vector<std::string> *s_pvecPhases;
    s_pvecPhases = &vecPhases;
    auto pfnHook = [](LOGINSTANCE *pLog, uint32_t uPhase, FNLOGHOOKPRINT *pfnPrint) {
        s_pvecPhases->push_back(std::to_string(uPhase));
        pfnPrint(pLog, "phase %u\n", uPhase);
    };
    {
        ScopedLog Log;
        ASSERT_EQ(SUCCESS, create(Log, 0, 3, 20, 0, pfnHook));
        RTLogWrite(Log, 0, LOGGROUP_NONE, "0123456789\n"); // 8 + 11 bytes: below 20
        RTLogWrite(Log, 0, LOGGROUP_NONE, "abcdefghij\n"); // reaches 20: rotates
        RTLogWrite(Log, 0, LOGGROUP_NONE, "after\n");
    }
    EXPECT_EQ((std::vector<std::string>{"0", "2", "3", "1"}), vecPhases);
    EXPECT_EQ("phase 0\n0123456789\nabcdefghij\nphase 2\n", testReadFile(hist(1).c_str()));
    EXPECT_EQ("phase 3\nafter\nphase 1\n", testReadFile(m_strFile.c_str()));
}

uint32_t g_uTestClock;

TEST_F(LogFileTest, RotationByTimeSlot)
{
    rtLogTestSetClock([] { return g_uTestClock; });
    // Created 100 s after start with 60 s slots: the file starts in slot 1, so its first lines
    // stay in it (counted from slot 0, the first write-out would rotate it away at once).
    g_uTestClock = 100;
    testWriteFile(hist(1).c_str(), "older run");
    ScopedLog Log;
    ASSERT_EQ(SUCCESS, create(Log, 0, 2, 0, 60));
    RTLogWrite(Log, 0, LOGGROUP_NONE, "first\n");
    g_uTestClock = 119;
    RTLogWrite(Log, 0, LOGGROUP_NONE, "same slot\n");
    EXPECT_EQ("older run", testReadFile(hist(2).c_str())); // moved once, at creation
    EXPECT_EQ("first\nsame slot\n", testReadFile(m_strFile.c_str()));
    g_uTestClock = 120;
    RTLogWrite(Log, 0, LOGGROUP_NONE, "next slot\n"); // written, then the file rotates
    EXPECT_EQ("first\nsame slot\nnext slot\n", testReadFile(hist(1).c_str()));
    EXPECT_EQ("", testReadFile(m_strFile.c_str()));
    // A slot length of 0 cannot be configured; if it were there, the check must not divide by it.
    Log->cSecsRotateSlot = 0;
    RTLogWrite(Log, 0, LOGGROUP_NONE, "guarded\n");
}

TEST_F(LogFileTest, FailedRenameOfTheLiveFileKeepsIt)
{
    // ".1" is a directory with content: the live file cannot be renamed onto it. Opened in
    // overwrite mode, the following open would destroy the old log; it must be continued.
    testWriteFile(m_strFile.c_str(), "old log\n");
    ASSERT_EQ(0, testMkDir(hist(1).c_str()));
    std::string strInner = hist(1) + "/inner";
    testWriteFile(strInner.c_str(), "x");
    {
        ScopedLog Log;
        ASSERT_EQ(SUCCESS, create(Log, 0, 1, 0, 0));
        RTLogWrite(Log, 0, LOGGROUP_NONE, "new line\n");
    }
    EXPECT_EQ("old log\nnew line\n", testReadFile(m_strFile.c_str()));
    RTFileRemove(strInner.c_str());
    testRmDir(hist(1).c_str());
}

TEST(LogNesting, HookCallingItsOwnInstanceFailsInsteadOfDeadlocking)
{
    static int s_rcNested;
    ScopedLog Log;
    ASSERT_EQ(SUCCESS, testLogCreateCollector(Log, LOGOPT_SHOW_CUSTOM));
    Log->pfnPrefixHook = [](LOGINSTANCE *pLog, char *, size_t, void *) -> size_t {
        s_rcNested = RTLogWrite(pLog, 0, LOGGROUP_NONE, "nested");
        return 0;
    };
    EXPECT_EQ(SUCCESS, RTLogWrite(Log, 0, LOGGROUP_NONE, "x\n"));
    EXPECT_EQ(ERR_NESTING_FORBIDDEN, s_rcNested);
    EXPECT_EQ(" x\n", testLogSlotText(Log));
}

TEST(LogBoundPrint, WritesToItsOwnInstance)
{
    ScopedLog Log1, Log2;
    ASSERT_EQ(SUCCESS, testLogCreateCollector(Log1));
    ASSERT_EQ(SUCCESS, testLogCreateCollector(Log2));
    EXPECT_NE(Log1->pfnBoundPrint, Log2->pfnBoundPrint);
    EXPECT_EQ(SUCCESS, Log1->pfnBoundPrint("one %d %s\n", 1, "a"));
    EXPECT_EQ(SUCCESS, Log2->pfnBoundPrint("two %llu\n", 0x123456789ull));
    EXPECT_EQ(INF_LOG_SUPPRESSED, Log2->pfnBoundPrint(""));
    EXPECT_EQ("one 1 a\n", testLogSlotText(Log1));
    EXPECT_EQ("two 4886718345\n", testLogSlotText(Log2));
}

TEST(LogRelease, UnmappedNativeErrorsReachTheReleaseLogger)
{
    ScopedLog Log;
    ASSERT_EQ(SUCCESS, testLogCreateCollector(Log, 0, "all"));
    EXPECT_EQ(nullptr, RTLogReleaseForGroup(LOGLVL_1));
    ASSERT_EQ(nullptr, RTLogReleaseSet(Log));
    EXPECT_EQ(Log.p, RTLogReleasePeek());
    EXPECT_EQ(ERR_UNMAPPED_NATIVE_ERROR, RTErrConvertFromErrno(123456));
    EXPECT_EQ("AssertLogRel Runtime/common/err/RTErrConvertFromErrno(452) int __cdecl "
              "RTErrConvertFromErrno(int): <NULL>\nUnhandled error code 123456\n",
              testLogSlotText(Log));

    // The group forms: level bits must all be in the group's mask (plus enabled).
    EXPECT_EQ(Log.p, RTLogReleaseForGroup((6u << 16) | LOGLVL_1));
    EXPECT_EQ(nullptr, RTLogReleaseForGroup((6u << 16) | LOGLVL_FLOW));
    EXPECT_EQ(Log.p, RTLogReleaseForGroup((99u << 16) | LOGLVL_1)); // beyond: group 0
    EXPECT_EQ(Log.p, RTLogReleaseForGroup(LOGGROUPLVL_NONE));
    testLogSlotClear(Log);
    RTLogReleasePrint("rel %d\n", 7);
    EXPECT_EQ("rel 7\n", testLogSlotText(Log));
    RTLogApplyFlagWords(Log, "disabled");
    EXPECT_EQ(nullptr, RTLogReleaseForGroup(LOGLVL_1));

    EXPECT_EQ(Log.p, RTLogReleaseSet(nullptr));
    testLogSlotClear(Log);
    RTLogApplyFlagWords(Log, "enabled");
    RTErrConvertFromErrno(123456);
    RTLogReleasePrint("nothing");
    EXPECT_EQ("", testLogSlotText(Log));
}

TEST(LogThreads, EveryLineOfEveryThreadArrivesWhole)
{
    constexpr unsigned kcThreads = 4, kcLines = 2000;
    std::string strFile = testLogFileName();
    {
        ScopedLog Log;
        ASSERT_EQ(SUCCESS, RTLogInstanceCreate(&Log.p, nullptr, LOGOPT_BUFFERED | LOGOPT_SHOW_TID,
                                               nullptr, 0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0,
                                               0, nullptr, "%s", strFile.c_str()));
        std::vector<std::thread> vecThreads;
        for (unsigned iThread = 0; iThread < kcThreads; iThread++)
            vecThreads.emplace_back([&, iThread] {
                for (unsigned i = 0; i < kcLines; i++)
                    RTLogWrite(Log, 0, LOGGROUP_NONE, "thread %u line %u of a message\n", iThread,
                               i);
            });
        for (auto &Thread : vecThreads)
            Thread.join();
        EXPECT_EQ(SUCCESS, RTLogInstanceFlush(Log));
    }
    std::string strText = testReadFile(strFile.c_str());
    RTFileRemove(strFile.c_str());
    std::vector<unsigned> vecNext(kcThreads, 0);
    size_t cLines = 0;
    for (size_t off = 0; off < strText.size();) {
        size_t offEnd = strText.find('\n', off);
        ASSERT_NE(std::string::npos, offEnd);
        unsigned iThread = 0, iLine = 0;
        ASSERT_EQ(2, sscanf(strText.c_str() + off + 9, "thread %u line %u", &iThread, &iLine))
            << strText.substr(off, offEnd - off);
        ASSERT_LT(iThread, kcThreads);
        EXPECT_EQ(vecNext[iThread], iLine); // in order per thread, none lost
        vecNext[iThread] = iLine + 1;
        cLines++;
        off = offEnd + 1;
    }
    EXPECT_EQ(kcThreads * kcLines, cLines);
}

/** An instance on one slot of the smallest size that collects every write-out, and its text. */
struct CollectingLog
{
    WriteOutLog Out; // destroyed after the instance, which writes out its rest on the way
    LOGBUFSLOT Slot = {LOGBUFSLOT_MAGIC, 0, LOG_SLOT_MIN, 0, nullptr, nullptr};
    ScopedLog Log;
    int create(uint64_t fOptions)
    {
        int rc = RTLogInstanceCreate(&Log.p, nullptr, fOptions, nullptr, 0, nullptr, 0, 1, &Slot,
                                     LOGTGT_USER, nullptr, 0, 0, 0, nullptr, nullptr);
        if (RT_SUCCESS(rc)) {
            Log->pfnSlotFull = WriteOutLog::slotFull;
            Log->pvPrefixHookArg = &Out;
        }
        return rc;
    }
    std::string text() const { return Out.all() + testLogSlotText(Log); }
};

int64_t g_i64TestWallNs;
int64_t testWallNs()
{
    return g_i64TestWallNs;
}

TEST(LogLineFastPath, WritesWhatTheGeneralPathWrites)
{
    // The common line (time of day and thread id at most, plain %u and %s) is built by a path of
    // its own when the text paths allow it; forced to the scalar path the instance formats
    // everything through the general one. Both must give the same bytes for every message and
    // option, slot fill and clock value; a row it must leave alone proves it does.
    struct Message
    {
        const char *pszFormat;
        bool fStringFirst; ///< the arguments are (string, number, number), else (number, number,
                           ///< string)
        uint32_t u1, u2;
        const char *psz;
    };
    std::string const strLong255(255, 'l'), strLong256(256, 'm'), strLong600(600, 'n');
    const Message aMessages[] = {
        {"Extracting package %u of %u: %s\n", false, 1, 2, "data1.cab"},
        {"no line feed %u", false, 5, 0, nullptr},        // the next message continues it
        {" continued %s\n", true, 0, 0, " here"},         // without a prefix
        {"%s", true, 0, 0, ""},                           // empty: no prefix either
        {"%u%%\n", false, 100, 0, nullptr},               // the percent sign
        {"two\nlines %u\n", false, 3, 0, nullptr},        // a line feed inside: general path
        {"%s\n", true, 0, 0, "argument with\nline feed"}, // one in an argument
        {"%s", true, 0, 0, "argument ends a line\n"},     // one ending an argument
        {"%5u|%x\n", false, 7, 255, nullptr},             // directives of the general path
        {"%s\n", true, 0, 0, strLong255.c_str()},         // the longest line of the fast path
        {"%s\n", true, 0, 0, strLong256.c_str()},         // one byte longer
        {"%s\n", true, 0, 0, strLong600.c_str()},         // longer than the slot's free room
        {"\n", false, 0, 0, nullptr},                     // an empty line
        {"%s\n", true, 0, 0, nullptr},                    // a marker instead of the string
        {"%u %u %s", false, 0, 4294967295u, "last, no line feed"},
    };
    // Midnight, the last microsecond of a day and of a minute, a second later, before 1970.
    const int64_t ai64Times[] = {INT64_C(1700006400000000000),
                                 INT64_C(1700006399999999999),
                                 INT64_C(1700006459999999500),
                                 INT64_C(1700006460999999000),
                                 INT64_C(0),
                                 INT64_C(-1)};
    const uint64_t afPrefixes[] = {LOGOPT_SHOW_TIME | LOGOPT_SHOW_TID,
                                   LOGOPT_SHOW_TIME,
                                   LOGOPT_SHOW_TID,
                                   0, // the fast path
                                   LOGOPT_SHOW_TIME | LOGOPT_SHOW_TID
                                       | LOGOPT_CRLF, // prefixes it leaves to the general path
                                   LOGOPT_SHOW_TIME | LOGOPT_SHOW_TID | LOGOPT_SHOW_PID,
                                   LOGOPT_SHOW_TID | LOGOPT_SHOW_FLAGS,
                                   LOGOPT_SHOW_TIME | LOGOPT_SHOW_GROUP_NUM};
    FNRTLOGWALLNS *pfnSaved = rtLogTestSetWallClock(testWallNs);
    for (uint64_t fBuffered : {uint64_t(0), uint64_t(LOGOPT_BUFFERED)})
        for (uint64_t fPrefix : afPrefixes) {
            CollectingLog General, Fast;
            ASSERT_EQ(SUCCESS, General.create(fBuffered | fPrefix));
            ASSERT_EQ(SUCCESS, Fast.create(fBuffered | fPrefix));
            for (int64_t i64Now : ai64Times)
                for (const Message &m : aMessages) {
                    g_i64TestWallNs = i64Now;
                    auto write = [&](LOGINSTANCE *pLog) {
                        return m.fStringFirst ? RTLogWrite(pLog, 0, LOGGROUP_NONE, m.pszFormat,
                                                           m.psz, m.u1, m.u2)
                                              : RTLogWrite(pLog, 0, LOGGROUP_NONE, m.pszFormat,
                                                           m.u1, m.u2, m.psz);
                    };
                    {
                        zematest::ScopedTextPath Scalar(RTTEXTPATH_SCALAR);
                        EXPECT_EQ(SUCCESS, write(General.Log));
                    }
                    EXPECT_EQ(SUCCESS, write(Fast.Log));
                    ASSERT_EQ(General.text(), Fast.text())
                        << "options " << std::hex << fBuffered << "|" << fPrefix << std::dec
                        << ", time " << i64Now << ", format " << m.pszFormat;
                }
        }
    rtLogTestSetWallClock(pfnSaved);
}

TEST(LogLineFastPath, PrefixFieldsAtTheClockEdges)
{
    // The exact text, so a fault both paths share shows too.
    std::string const strTid = hex8(RTThreadNativeSelf());
    const struct
    {
        int64_t i64Now;
        const char *pszTime;
    } aTimes[] = {
        {INT64_C(1700006400000000000), "00:00:00.000000"}, // midnight
        {INT64_C(1700006399999999999), "23:59:59.999999"}, // its last microsecond, cut down
        {INT64_C(1700006459999999500), "00:00:59.999999"}, // a minute's
        {INT64_C(1700006460000000999), "00:01:00.000000"}, // the next second
        {INT64_C(1700006460999999000), "00:01:00.999999"}, // within it (the cached second)
        {INT64_C(1700006399999999999), "23:59:59.999999"}, // the clock going back
        {INT64_C(-1), "23:59:59.999999"},                  // before 1970
    };
    FNRTLOGWALLNS *pfnSaved = rtLogTestSetWallClock(testWallNs);
    ScopedLog Log;
    ASSERT_EQ(SUCCESS, testLogCreateCollector(Log, LOGOPT_SHOW_TIME | LOGOPT_SHOW_TID));
    for (const auto &t : aTimes) {
        testLogSlotClear(Log);
        g_i64TestWallNs = t.i64Now;
        ASSERT_EQ(SUCCESS, RTLogWrite(Log, 0, LOGGROUP_NONE, "Extracting package %u of %u: %s\n",
                                      4294967295u, 0u, "data1.cab"));
        EXPECT_EQ(std::string(t.pszTime) + " " + strTid
                      + " Extracting package 4294967295 of 0: data1.cab\n",
                  testLogSlotText(Log))
            << t.i64Now;
    }
    rtLogTestSetWallClock(pfnSaved);
}

} // namespace
