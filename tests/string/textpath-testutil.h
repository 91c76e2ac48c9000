// tests/string/textpath-testutil.h: what the text tests share to run the shipped fast paths:
// the path a whole test program is forced onto (ZEMA_TEXT_PATH), the list of the paths this
// build and processor have, and memory that ends at an inaccessible page.
#pragma once

#include "internal/utf8.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#ifdef _WIN32
#include "internal/win.h"
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zematest {

struct TextPathName
{
    RTTEXTPATH enmPath;
    const char *pszName;
};

inline const TextPathName g_aTextPaths[] = {{RTTEXTPATH_SCALAR, "scalar"},
                                            {RTTEXTPATH_WORD, "word"},
                                            {RTTEXTPATH_SSE2, "sse2"},
                                            {RTTEXTPATH_AVX2, "avx2"}};

/** The paths this build and processor have, the scalar reference first. */
inline std::vector<TextPathName> availableTextPaths()
{
    std::vector<TextPathName> aPaths;
    for (const TextPathName &Path : g_aTextPaths)
        if (rtTextPathAvailable(Path.enmPath))
            aPaths.push_back(Path);
    return aPaths;
}

/** Forces the path named by ZEMA_TEXT_PATH for the whole program (ctest runs the text tests once
 *  per path that way); skips everything when the processor lacks it. */
class TextPathEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const char *pszPath = getenv("ZEMA_TEXT_PATH");
        if (!pszPath || !*pszPath)
            return;
        for (const TextPathName &Path : g_aTextPaths)
            if (!strcmp(Path.pszName, pszPath)) {
                if (!rtTextForcePath(Path.enmPath))
                    GTEST_SKIP() << "no " << pszPath << " path on this processor";
                return;
            }
        FAIL() << "unknown ZEMA_TEXT_PATH " << pszPath;
    }
    void TearDown() override { rtTextForcePath(RTTEXTPATH_AUTO); }
};

/** Forces one path for a scope. */
class ScopedTextPath
{
public:
    explicit ScopedTextPath(RTTEXTPATH enmPath) : m_enmSaved(rtTextForcedPath())
    {
        EXPECT_TRUE(rtTextForcePath(enmPath));
    }
    ~ScopedTextPath() { rtTextForcePath(m_enmSaved); }

private:
    RTTEXTPATH m_enmSaved;
};

/** Two pages, the second inaccessible: text placed to end at end() is read past its end only by
 *  a fault. */
class GuardedPage
{
public:
    GuardedPage()
    {
#ifdef _WIN32
        SYSTEM_INFO Info;
        GetSystemInfo(&Info);
        m_cbPage = Info.dwPageSize;
        m_pb = (uint8_t *)VirtualAlloc(nullptr, 2 * m_cbPage, MEM_RESERVE | MEM_COMMIT,
                                       PAGE_READWRITE);
        DWORD fOld = 0;
        m_fOk = m_pb && VirtualProtect(m_pb + m_cbPage, m_cbPage, PAGE_NOACCESS, &fOld);
#else
        m_cbPage = (size_t)sysconf(_SC_PAGESIZE);
        void *pv =
            mmap(nullptr, 2 * m_cbPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_pb = pv == MAP_FAILED ? nullptr : (uint8_t *)pv;
        m_fOk = m_pb && mprotect(m_pb + m_cbPage, m_cbPage, PROT_NONE) == 0;
#endif
    }
    ~GuardedPage()
    {
#ifdef _WIN32
        if (m_pb)
            VirtualFree(m_pb, 0, MEM_RELEASE);
#else
        if (m_pb)
            munmap(m_pb, 2 * m_cbPage);
#endif
    }
    GuardedPage(const GuardedPage &) = delete;
    GuardedPage &operator=(const GuardedPage &) = delete;

    bool ok() const
    {
        return m_fOk;
    }
    size_t pageSize() const
    {
        return m_cbPage;
    }
    /** Copies cb bytes so that they end at the guard; returns where they start. */
    char *place(const void *pv, size_t cb)
    {
        char *pch = (char *)end() - cb;
        memset(m_pb, 0x41, m_cbPage - cb); // text before the copy, as a scan may see it
        memcpy(pch, pv, cb);
        return pch;
    }
    uint8_t *end() const
    {
        return m_pb + m_cbPage;
    }

private:
    uint8_t *m_pb = nullptr;
    size_t m_cbPage = 0;
    bool m_fOk = false;
};

} // namespace zematest
