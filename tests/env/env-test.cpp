// Reading environment variables from blocks and from the process environment; both builds.
#include <zema/env.h>
#include "internal/env.h"

#include "../testenv.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Returns 0 as soon as the first cchName characters agree, whatever follows them in the entry.
// "PA" therefore compares equal to "PATH=C:\x", and the reader itself has to check that the name
// ends there; the "PA" row below relies on that.
int envCompareExact(const char *pszEntry, const char *pszName, size_t cchName)
{
    return strncmp(pszEntry, pszName, cchName);
}

// Folds only ASCII a to z, by subtracting 32 ('a' 97 becomes 'A' 65), so the result doesn't depend
// on the locale. Like envCompareExact, it reports a match on a mere prefix.
int envCompareFolded(const char *pszEntry, const char *pszName, size_t cchName)
{
    for (size_t i = 0; i < cchName; i++) {
        char ch1 = pszEntry[i], ch2 = pszName[i];
        if (ch1 >= 'a' && ch1 <= 'z')
            ch1 = static_cast<char>(ch1 - 32);
        if (ch2 >= 'a' && ch2 <= 'z')
            ch2 = static_cast<char>(ch2 - 32);
        // Also stops at an entry shorter than the name: its NUL differs from the name's character,
        // so nothing past the entry's end is read.
        if (ch1 != ch2)
            return ch1 < ch2 ? -1 : 1;
        // Both characters are equal here, so a NUL means that both texts have ended.
        if (!ch1)
            return 0;
    }
    return 0;
}

/** A block as the environment functions would have built it. */
class EnvBlock : public ::testing::Test
{
protected:
    char m_szPath[16] = "PATH=C:\\x";
    char m_szEmpty[8] = "EMPTY=";
    char m_szGone[8] = "GONE";
    // The name itself starts with '=', so the separator is the second one: name "=C:", value
    // "C:\dir".
    char m_szDrive[16] = "=C:=C:\\dir";
    // Differs from the first entry only in case and stands after it, so a lookup shows which
    // comparison was used and that the search runs from the front.
    char m_szPathLower[8] = "path=y";
    char *m_apszEnv[5] = {m_szPath, m_szEmpty, m_szGone, m_szDrive, m_szPathLower};
    // The 5 has to match the length of m_apszEnv. Each test gets a fresh fixture, so changes to
    // this block don't reach the next test.
    RTENVINTERNAL m_Env = {RTENV_MAGIC, true, 5, m_apszEnv, envCompareExact};
};

TEST_F(EnvBlock, ReadsValuesAndRemovedEntries)
{
    static const struct
    {
        const char *pszName;
        bool fFolded;
        int rc;
        const char *pszValue;
    } s_aTests[] = {
        {"PATH", false, SUCCESS, "C:\\x"},              // plain entry
        {"path", false, SUCCESS, "y"},                  // exact comparison: the later entry
        {"path", true, SUCCESS, "C:\\x"},               // folding comparison: the first match
        {"EMPTY", false, SUCCESS, ""},                  // an empty value is a value
        {"GONE", false, ERR_VARIABLE_REMOVED, nullptr}, // a bare name removes the variable
        {"PA", false, ERR_VARIABLE_UNSET, nullptr},     // a prefix is no match
        {"NONE", false, ERR_VARIABLE_UNSET, nullptr},
        {"=C:", false, SUCCESS, "C:\\dir"}, // per-drive variable, allowed by the block
        {"", false, ERR_BAD_VARIABLE_NAME, nullptr},
        {"A=B", false, ERR_BAD_VARIABLE_NAME, nullptr},
    };
    for (const auto &t : s_aTests) {
        m_Env.pfnCompare = t.fFolded ? envCompareFolded : envCompareExact;
        char szBuf[32];
        memset(szBuf, 'X', sizeof(szBuf));
        // A value no row expects, so a length of 0 has to come from the call.
        size_t cch = 99;
        EXPECT_EQ(t.rc, RTEnvReadValue(&m_Env, t.pszName, szBuf, sizeof(szBuf), &cch)) << t.pszName;
        if (t.pszValue) {
            EXPECT_STREQ(t.pszValue, szBuf) << t.pszName;
            EXPECT_EQ(strlen(t.pszValue), cch) << t.pszName;
        } else if (t.rc != ERR_BAD_VARIABLE_NAME) {
            EXPECT_EQ(0u, cch) << t.pszName;
        }
    }
}

TEST_F(EnvBlock, ChecksNamesSizesAndTheHandle)
{
    char szBuf[8];
    size_t cch = 99;
    // With this off, "=C:" is refused as a name although the block holds such an entry.
    m_Env.fAllowEqualFirst = false;
    EXPECT_EQ(ERR_BAD_VARIABLE_NAME, RTEnvReadValue(&m_Env, "=C:", szBuf, sizeof(szBuf), &cch));
    m_Env.fAllowEqualFirst = true;

    memset(szBuf, 'X', sizeof(szBuf));
    // "C:\x" has 4 characters and needs 5 bytes with its terminator: size 4 fails, size 5 below
    // just fits.
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTEnvReadValue(&m_Env, "PATH", szBuf, 4, &cch));
    EXPECT_EQ(4u, cch) << "the needed length is reported";
    // On overflow the buffer becomes an empty string and the bytes after it stay untouched, so no
    // partial value appears.
    EXPECT_EQ('\0', szBuf[0]);
    EXPECT_EQ('X', szBuf[1]);
    EXPECT_EQ(SUCCESS, RTEnvReadValue(&m_Env, "PATH", szBuf, 5, &cch));
    EXPECT_STREQ("C:\\x", szBuf);

    cch = 0;
    EXPECT_EQ(SUCCESS, RTEnvReadValue(&m_Env, "PATH", nullptr, 0, &cch)) << "length only";
    EXPECT_EQ(4u, cch);

    m_Env.u32Magic = ~RTENV_MAGIC;
    EXPECT_EQ(ERR_BAD_HANDLE, RTEnvReadValue(&m_Env, "PATH", szBuf, sizeof(szBuf), &cch));
    // The address 16 isn't null, yet it must be refused without reading a magic from it.
    EXPECT_EQ(ERR_BAD_HANDLE,
              RTEnvReadValue(reinterpret_cast<RTENV>(16), "PATH", szBuf, sizeof(szBuf), &cch));
}

TEST(EnvReadValue, ChecksItsArguments)
{
    char szBuf[8];
    size_t cch;
    EXPECT_EQ(ERR_BAD_POINTER, RTEnvReadValue(RTENV_PROCESS, nullptr, szBuf, sizeof(szBuf), &cch));
    EXPECT_EQ(ERR_BAD_POINTER,
              RTEnvReadValue(RTENV_PROCESS, "PATH", reinterpret_cast<char *>(8), 8, &cch));
    // A null buffer with a non-zero size is a bad argument, whereas the unusable address 8 above
    // is a bad pointer.
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTEnvReadValue(RTENV_PROCESS, "PATH", nullptr, 8, &cch));
    EXPECT_EQ(ERR_BAD_POINTER,
              RTEnvReadValue(RTENV_PROCESS, "PATH", szBuf, 8, reinterpret_cast<size_t *>(8)));
    // Without a buffer or a length pointer the call could return nothing; a buffer of size 0
    // counts as none.
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTEnvReadValue(RTENV_PROCESS, "PATH", nullptr, 0, nullptr));
    EXPECT_EQ(ERR_BAD_ARGUMENT, RTEnvReadValue(RTENV_PROCESS, "PATH", szBuf, 0, nullptr));
}

TEST(EnvReadValue, ReadsTheProcessEnvironment)
{
    TestSavedEnv Saved("ZEMA_ENV_TEST");
    testSetEnv("ZEMA_ENV_TEST", "value-1");
    char szBuf[16];
    size_t cch = 99;
    EXPECT_EQ(SUCCESS, RTEnvReadValue(RTENV_PROCESS, "ZEMA_ENV_TEST", szBuf, sizeof(szBuf), &cch));
    EXPECT_STREQ("value-1", szBuf);
    EXPECT_EQ(7u, cch);
    // Exact fit: 7 characters plus the terminator. The length pointer is optional when there is a
    // buffer.
    EXPECT_EQ(SUCCESS, RTEnvReadValue(RTENV_PROCESS, "ZEMA_ENV_TEST", szBuf, 8, nullptr));
    memset(szBuf, 'X', sizeof(szBuf));
    EXPECT_EQ(ERR_BUFFER_TOO_SMALL, RTEnvReadValue(RTENV_PROCESS, "ZEMA_ENV_TEST", szBuf, 7, &cch));
    EXPECT_EQ(7u, cch);
    EXPECT_EQ('\0', szBuf[0]);
    cch = 0;
    EXPECT_EQ(SUCCESS, RTEnvReadValue(RTENV_PROCESS, "ZEMA_ENV_TEST", nullptr, 0, &cch));
    EXPECT_EQ(7u, cch);

    cch = 99;
    EXPECT_EQ(ERR_BAD_VARIABLE_NAME,
              RTEnvReadValue(RTENV_PROCESS, "ZEMA_ENV_TEST=", szBuf, sizeof(szBuf), &cch));
    testSetEnv("ZEMA_ENV_TEST", nullptr);
    EXPECT_EQ(ERR_VARIABLE_UNSET,
              RTEnvReadValue(RTENV_PROCESS, "ZEMA_ENV_TEST", szBuf, sizeof(szBuf), &cch));
    EXPECT_EQ(0u, cch);
}

} // namespace
