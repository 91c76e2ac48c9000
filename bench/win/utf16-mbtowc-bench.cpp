// bench/win/utf16-mbtowc-bench.cpp: timed driver (32-bit Windows, run under Wine) comparing
// RTStrToUtf16Ex with one MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS) call into a buffer
// sized for the worst case.
#include "../utf16-text.h"

#include <zema/err.h>
#include <zema/utf8.h>

#include "internal/win.h"

#include <stdio.h>
#include <vector>

namespace {

/** Best time of cRounds calls, in seconds. */
template <typename F> double bestOf(unsigned cRounds, F fn)
{
    // The counter's frequency is fixed while the system runs, so one query serves all rounds.
    LARGE_INTEGER liFreq;
    ::QueryPerformanceFrequency(&liFreq);
    // Larger than any real time, so the first round replaces it.
    double rdBest = 1e30;
    for (unsigned i = 0; i < cRounds; i++) {
        LARGE_INTEGER liStart, liEnd;
        ::QueryPerformanceCounter(&liStart);
        fn();
        ::QueryPerformanceCounter(&liEnd);
        double rd = (double)(liEnd.QuadPart - liStart.QuadPart) / (double)liFreq.QuadPart;
        if (rd < rdBest)
            rdBest = rd;
    }
    return rdBest;
}

} // namespace

int main()
{
    const size_t cbText = 1024 * 1024;
    const std::string astrTexts[2] = {benchAsciiText(cbText), benchMixedText(cbText)};
    static const char *const s_apszIds[2] = {"utf16.ascii.mbtowc", "utf16.mixed.mbtowc"};
    static const char *const s_apszTargets[2] = {"2", "1.5"};
    // Both lambdas set this by reference. A failed conversion does not stop the run: the figures
    // are still printed and the exit code becomes 1.
    int rcExit = 0;
    for (int i = 0; i < 2; i++) {
        const std::string &str = astrTexts[i];
        std::vector<RTUTF16> vecOut(str.size() + 1); // each byte gives at most one unit
        double rdOurs = bestOf(30, [&] {
            // Passed by address, so it is pointed at the buffer anew in every round.
            RTUTF16 *pwc = vecOut.data();
            size_t cwc = 0;
            if (RTStrToUtf16Ex(str.data(), str.size(), &pwc, vecOut.size(), &cwc, "bench")
                != SUCCESS)
                rcExit = 1;
        });
        double rdPeer = bestOf(30, [&] {
            // MultiByteToWideChar returns 0 on failure, including invalid input under this flag.
            // With an explicit length it converts just those bytes and adds no terminator.
            if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, str.data(), (int)str.size(),
                                      vecOut.data(), (int)vecOut.size())
                <= 0)
                rcExit = 1;
        });
        // Throughput counts input bytes, not output units: 1,048,576 bytes in 0.5 ms print as 2.10
        // GB/s.
        printf("%-22s ours %8.3f ms (%.2f GB/s), MultiByteToWideChar %8.3f ms (%.2f GB/s)\n",
               s_apszIds[i], rdOurs * 1e3, (double)str.size() / rdOurs / 1e9, rdPeer * 1e3,
               (double)str.size() / rdPeer / 1e9);
        printf("BENCH %s speedup=%.2f target=%s\n", s_apszIds[i], rdPeer / rdOurs,
               s_apszTargets[i]);
    }
    return rcExit;
}
