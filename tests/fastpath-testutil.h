// tests/fastpath-testutil.h: what the tests of a module with fast paths share to run each shipped
// path: the path a whole test program is forced onto (an environment variable), the list of the
// paths this build and processor have, a scope that forces one, and memory that ends at an
// inaccessible page.
#pragma once

#include <gtest/gtest.h>

#include <stdint.h>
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

template <typename PATH> struct FastPathName
{
    PATH enmPath;
    const char *pszName;
};

// A module's test-only switch, described by a traits type:
//   PATH                   its path enumeration; PATH{} lets the module choose (production)
//   kpszEnvVar             the environment variable that forces a path for a whole program
//   aNames                 the paths' names, the scalar reference first
//   force(), forced(), available()   the module's switch

/** The paths this build and processor have, the scalar reference first. */
template <typename TRAITS> std::vector<FastPathName<typename TRAITS::PATH>> availableFastPaths()
{
    std::vector<FastPathName<typename TRAITS::PATH>> aPaths;
    for (const auto &Path : TRAITS::aNames)
        if (TRAITS::available(Path.enmPath))
            aPaths.push_back(Path);
    return aPaths;
}

/** Forces the path named by TRAITS::kpszEnvVar for the whole program (ctest runs a module's tests
 *  once per path that way); skips everything when the processor lacks it. */
template <typename TRAITS> class FastPathEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const char *pszPath = getenv(TRAITS::kpszEnvVar);
        if (!pszPath || !*pszPath)
            return;
        for (const auto &Path : TRAITS::aNames)
            if (!strcmp(Path.pszName, pszPath)) {
                if (!TRAITS::force(Path.enmPath))
                    GTEST_SKIP() << "no " << pszPath << " path on this processor";
                return;
            }
        FAIL() << "unknown " << TRAITS::kpszEnvVar << " " << pszPath;
    }
    void TearDown() override { TRAITS::force(typename TRAITS::PATH{}); }
};

/** Forces one path for a scope, restoring the one before (a program's forced path included). */
template <typename TRAITS> class ScopedFastPath
{
public:
    explicit ScopedFastPath(typename TRAITS::PATH enmPath) : m_enmSaved(TRAITS::forced())
    {
        EXPECT_TRUE(TRAITS::force(enmPath));
    }
    ~ScopedFastPath() { TRAITS::force(m_enmSaved); }

private:
    typename TRAITS::PATH m_enmSaved;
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
