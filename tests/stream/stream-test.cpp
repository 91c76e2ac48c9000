// tests/stream/stream-test.cpp: printing on a stream record: the counts, the bad-stream checks,
// the sticky failure and the print lock.
#include <gtest/gtest.h>

#include "stream-testutil.h"

#include <zema/err.h>
#include <zema/stream.h>

#include <string.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Stream, PrintfWritesEveryPieceAndCountsThem)
{
    TestStream Out("stream-pieces.txt");
    ASSERT_TRUE(Out.isOpen());
    EXPECT_EQ(8, RTStreamPrintf(Out.get(), "a%sb%dc", "xyz", 42));
    EXPECT_EQ(0, RTStreamPrintf(Out.get(), "%s", ""));
    EXPECT_EQ(7, RTStreamPrintf(Out.get(), "%Rrc", 0)); // the engine's own directives
    EXPECT_EQ("axyzb42cSUCCESS", Out.contents());
}

TEST(Stream, RejectsBadStreams)
{
    STREAMREC Dead;
    rtStreamInitRecord(&Dead, stdout);
    rtStreamTermRecord(&Dead); // a record after its end carries another marker

    const PRTSTREAM apBad[] = {
        nullptr,                                      // null
        reinterpret_cast<PRTSTREAM>(0xfff),           // near the bottom of the address space
        reinterpret_cast<PRTSTREAM>(~(uintptr_t)0xf), // near the top
        &Dead,                                        // wrong marker
    };
    for (PRTSTREAM pBad : apBad) {
        EXPECT_EQ(ERR_BAD_ARGUMENT, RTStreamPrintf(pBad, "x")) << pBad;
        EXPECT_EQ(ERR_BAD_ARGUMENT, RTStreamWrite(pBad, "x", 1, nullptr, true)) << pBad;
    }
}

TEST(Stream, FailedWriteIsStickyAndNothingMoreIsWritten)
{
    // A stream opened for reading refuses every write with its error indicator set.
    {
        FILE *p = fopen("stream-sticky-src.txt", "wb");
        ASSERT_NE(nullptr, p);
        fclose(p);
    }
    TestStream Good("stream-sticky-good.txt");
    FILE *pReadOnly = fopen("stream-sticky-src.txt", "rb");
    ASSERT_NE(nullptr, pReadOnly);
    STREAMREC &Rec = Good.rec();
    FILE *pGoodFile = Rec.pCStream;
    Rec.pCStream = pReadOnly;

    // The failing call still reports what it formatted; the failure shows from the next call on.
    EXPECT_EQ(5, RTStreamPrintf(&Rec, "hello"));
    EXPECT_EQ(ERR_WRITE_FAILED, Rec.iStickyStatus.load());

    // Back on a good file, the stream still refuses: -1 and not a byte written.
    Rec.pCStream = pGoodFile;
    EXPECT_EQ(-1, RTStreamPrintf(&Rec, "more"));
    EXPECT_EQ(-1, RTStreamPrintf(&Rec, ""));
    size_t cbWritten = 99;
    EXPECT_EQ(ERR_WRITE_FAILED, RTStreamWrite(&Rec, "x", 1, &cbWritten, false));
    EXPECT_EQ("", Good.contents());
    fclose(pReadOnly);
    remove("stream-sticky-src.txt");
}

TEST(Stream, WriteReportsBytesWritten)
{
    TestStream Out("stream-write.txt");
    size_t cbWritten = 99;
    EXPECT_EQ(SUCCESS, RTStreamWrite(Out.get(), "abc", 3, &cbWritten, false));
    EXPECT_EQ(3u, cbWritten);
    cbWritten = 99;
    EXPECT_EQ(SUCCESS, RTStreamWrite(Out.get(), "abc", 0, &cbWritten, true));
    EXPECT_EQ(0u, cbWritten);
    EXPECT_EQ("abc", Out.contents());
}

TEST(Stream, PrintLockIsMadeOnceAndKeepsLinesWhole)
{
    TestStream Out("stream-threads.txt");
    EXPECT_EQ(NIL_RTSPINMUTEX, Out.rec().pPrintLock.load());
    RTStreamPrintf(Out.get(), "%s", "");
    RTSPINMUTEX hLock = Out.rec().pPrintLock.load();
    EXPECT_NE(NIL_RTSPINMUTEX, hLock);

    // Each line is six pieces; without the lock the pieces of different threads interleave.
    static const int s_cThreads = 4, s_cLines = 300;
    std::vector<std::thread> vecThreads;
    for (int iThread = 0; iThread < s_cThreads; iThread++)
        vecThreads.emplace_back([&Out, iThread] {
            for (int i = 0; i < s_cLines; i++)
                RTStreamPrintf(Out.get(), "<%d:%s:%d>\n", iThread, "abcdefgh", i);
        });
    for (std::thread &Thread : vecThreads)
        Thread.join();
    EXPECT_EQ(hLock, Out.rec().pPrintLock.load()) << "one lock for the stream's lifetime";

    std::string str = Out.contents();
    std::vector<int> aNext(s_cThreads, 0);
    size_t off = 0, cLines = 0;
    while (off < str.size()) {
        size_t offEnd = str.find('\n', off);
        ASSERT_NE(std::string::npos, offEnd);
        std::string strLine = str.substr(off, offEnd - off);
        int iThread = -1, i = -1;
        char szMid[16] = "";
        ASSERT_EQ(3, sscanf(strLine.c_str(), "<%d:%8[a-h]:%d>", &iThread, szMid, &i)) << strLine;
        ASSERT_TRUE(iThread >= 0 && iThread < s_cThreads) << strLine;
        EXPECT_EQ(aNext[iThread]++, i) << strLine;
        char szExpect[64];
        snprintf(szExpect, sizeof(szExpect), "<%d:abcdefgh:%d>", iThread, i);
        EXPECT_EQ(szExpect, strLine);
        off = offEnd + 1;
        cLines++;
    }
    EXPECT_EQ((size_t)s_cThreads * s_cLines, cLines);
}

} // namespace
