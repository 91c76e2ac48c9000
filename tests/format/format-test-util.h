// tests/format/format-test-util.h: formatting into std::string for the format tests.
#pragma once

#include <string>
#include <string.h>

#include <gtest/gtest.h>
#include <zema/format.h>
#include <zema/mem.h>

/** Formats through both RTStrBufPrintfV and RTStrAllocPrintfV and insists they agree (text and
 *  returned length), so every table row checks both printers. */
inline std::string FmtV(const char *pszFormat, va_list args)
{
    char szBuf[4096];
    memset(szBuf, 'X', sizeof(szBuf));
    va_list args2;
    va_copy(args2, args);
    size_t cch = RTStrBufPrintfV(szBuf, sizeof(szBuf), pszFormat, args);
    char *psz = nullptr;
    int cchAlloc = RTStrAllocPrintfV(&psz, pszFormat, args2, "tests/format");
    va_end(args2);
    EXPECT_EQ(strlen(szBuf), cch) << "format: " << pszFormat;
    EXPECT_EQ((int)cch, cchAlloc) << "format: " << pszFormat;
    if (psz) {
        EXPECT_STREQ(szBuf, psz) << "format: " << pszFormat;
        RTMemBlockFree(psz);
    } else
        ADD_FAILURE() << "RTStrAllocPrintfV failed on " << pszFormat;
    return std::string(szBuf, cch);
}

inline std::string Fmt(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    std::string str = FmtV(pszFormat, args);
    va_end(args);
    return str;
}

/** One row of a format table: the format (printed on failure), what came out, what should. */
struct FmtCase
{
    const char *pszFormat;
    std::string strGot;
    const char *pszWant;
};

inline void CheckFmtCases(const FmtCase *paCases, size_t cCases)
{
    for (size_t i = 0; i < cCases; i++)
        EXPECT_EQ(std::string(paCases[i].pszWant), paCases[i].strGot)
            << "row " << i << ", format: \"" << paCases[i].pszFormat << "\"";
}

#define FMT_CASE(want, fmt, ...)                                                                   \
    FmtCase                                                                                        \
    {                                                                                              \
        fmt, Fmt(fmt, ##__VA_ARGS__), want                                                         \
    }
