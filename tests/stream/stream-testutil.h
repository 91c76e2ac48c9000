// tests/stream/stream-testutil.h: a stream record over a file of the test's own, read back as
// bytes, and a scope that points the standard streams at it.
#pragma once

#include "internal/stream.h"
#include "../testfile.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string>

class TestStream
{
public:
    /** pszMode: fopen mode of the file ("w" text, "wb" binary on Windows). */
    explicit TestStream(const char *pszName, const char *pszMode = "wb")
    {
        // ctest runs the host build's test cases side by side in one directory: one file name
        // per test case.
        const ::testing::TestInfo *pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
        m_strName = std::string(pInfo ? pInfo->name() : "none") + "-" + pszName;
        m_pFile = fopen(m_strName.c_str(), pszMode);
        rtStreamInitRecord(&m_Rec, m_pFile);
    }
    ~TestStream()
    {
        rtStreamTermRecord(&m_Rec);
        if (m_pFile)
            fclose(m_pFile);
        remove(m_strName.c_str());
    }
    TestStream(const TestStream &) = delete;
    TestStream &operator=(const TestStream &) = delete;

    PRTSTREAM get() { return &m_Rec; }
    STREAMREC &rec() { return m_Rec; }
    bool isOpen() const { return m_pFile != nullptr; }

    /** Everything written so far, as bytes on disk. */
    std::string contents()
    {
        fflush(m_pFile);
        return testReadFile(m_strName.c_str(), "<cannot read back>");
    }

private:
    std::string m_strName;
    FILE *m_pFile = nullptr;
    STREAMREC m_Rec;
};

/** Points g_pStreamOut and g_pStreamErr at test streams for its lifetime. */
class StdStreamsRedirect
{
public:
    StdStreamsRedirect(PRTSTREAM pOut, PRTSTREAM pErr)
        : m_pOldOut(g_pStreamOut), m_pOldErr(g_pStreamErr)
    {
        g_pStreamOut = pOut;
        g_pStreamErr = pErr;
    }
    ~StdStreamsRedirect()
    {
        g_pStreamOut = m_pOldOut;
        g_pStreamErr = m_pOldErr;
    }

private:
    PRTSTREAM m_pOldOut, m_pOldErr;
};
