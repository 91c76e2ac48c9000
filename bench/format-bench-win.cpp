// bench/format-bench-win.cpp: RTStrBufPrintf against msvcrt's _vsnprintf under Wine, a timed
// driver (no Google Benchmark in the cross build). Prints BENCH format.<case>.msvcrt.
#include <stdarg.h>
#include <stdio.h>
#include <string>

#include <windows.h>
#include <zema/err.h>
#include <zema/format.h>

namespace {

// Both formatters write here. The longest case needs 1000 characters and a terminator, so 2048
// bytes hold every case uncut.
char g_szBuf[2048];
// Volatile, so each call reloads the pointer. main sets it before the first timing, and it points
// into a string that lives until main returns.
const char *volatile g_pszLong;
const char *volatile g_pszName = "ERR_NO_SUCH_FILE";
volatile int g_rcStatus = ERR_NO_SUCH_FILE; // read like the peer's name, not folded
const char *volatile g_pszText = "file not found";

int Msvcrt(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    // msvcrt's own _vsnprintf, not mingw's replacement printf family.
    int cch = _vsnprintf(g_szBuf, sizeof(g_szBuf) - 1, pszFormat, args);
    va_end(args);
    // _vsnprintf writes no terminator once the output reaches the count it was given, so the byte
    // kept back above is set here.
    g_szBuf[sizeof(g_szBuf) - 1] = '\0';
    return cch;
}

double NowNs()
{
    static LARGE_INTEGER s_Freq;
    // Zero means not asked yet. The frequency is fixed while the system runs, so one query serves
    // all calls.
    if (!s_Freq.QuadPart)
        QueryPerformanceFrequency(&s_Freq);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Converting before the multiplication keeps large tick counts from overflowing 64 bits. At 10
    // MHz, 25 ticks give 2500 ns.
    return (double)now.QuadPart * 1e9 / (double)s_Freq.QuadPart;
}

/** Fastest of several timed batches, in ns per call: noise on a shared machine only adds. */
template <typename F> double TimeNs(F f)
{
    // The two clock reads of a batch are spread over this many calls.
    const int cIters = 20000;
    double rBest = 1e30;
    for (int iRep = 0; iRep < 9; iRep++) {
        double rStart = NowNs();
        for (int i = 0; i < cIters; i++)
            f();
        double r = (NowNs() - rStart) / cIters;
        if (r < rBest)
            rBest = r;
    }
    return rBest;
}

// A volatile store of each result keeps the timed calls from being dropped.
volatile size_t g_cchSink;

} // namespace

int main()
{
    std::string strLong(1000, 'x');
    g_pszLong = strLong.c_str();
    // The timings run while this array is initialised, in written order, so g_pszLong must be set
    // before it.
    struct
    {
        const char *pszCase;
        double rOurs, rPeer;
    } aResults[] = {
        {"uint_str", TimeNs([] {
             g_cchSink =
                 RTStrBufPrintf(g_szBuf, sizeof(g_szBuf), "Error extracting package #%u: %s (%d)",
                                3u, g_pszText, -102);
         }),
         TimeNs([] {
             g_cchSink =
                 (size_t)Msvcrt("Error extracting package #%u: %s (%d)", 3u, g_pszText, -102);
         })},
        {"hex8",
         TimeNs([] { g_cchSink = RTStrBufPrintf(g_szBuf, sizeof(g_szBuf), "%08x", 0xbeefu); }),
         TimeNs([] { g_cchSink = (size_t)Msvcrt("%08x", 0xbeefu); })},
        {"padded", TimeNs([] {
             g_cchSink = RTStrBufPrintf(g_szBuf, sizeof(g_szBuf), "%-20s|%5d", "name", 42);
         }),
         TimeNs([] { g_cchSink = (size_t)Msvcrt("%-20s|%5d", "name", 42); })},
        {"long_str",
         TimeNs([] { g_cchSink = RTStrBufPrintf(g_szBuf, sizeof(g_szBuf), "%s", g_pszLong); }),
         TimeNs([] { g_cchSink = (size_t)Msvcrt("%s", g_pszLong); })},
        {"status",
         TimeNs([] { g_cchSink = RTStrBufPrintf(g_szBuf, sizeof(g_szBuf), "%Rrc", g_rcStatus); }),
         TimeNs([] { g_cchSink = (size_t)Msvcrt("%s", g_pszName); })},
    };
    for (const auto &r : aResults) {
        printf("%-10s ours %8.1f ns  msvcrt %8.1f ns\n", r.pszCase, r.rOurs, r.rPeer);
        // Peer time over ours: 150 ns against 100 ns prints 1.50.
        printf("BENCH format.%s.msvcrt speedup=%.2f target=1.5\n", r.pszCase, r.rPeer / r.rOurs);
    }
    return 0;
}
