// Timed driver run under Wine (tools/bench): whole process starts, the wineserver kept alive by
// this driver for all of them.
//   startup.init.empty   the installer's start-up (init-only-win.exe: its entry up to the runtime
//                        initialisation, then return) vs an empty GUI program with the same image
//                        settings (manifest, alignment, load configuration), the median over
//                        paired rounds of each round's ratio; the same program without the
//                        manifest for comparison
// It also reports what the initialisation's steps cost inside a fresh process: loading the
// sockets library (which start-up does for the sockets table) and the rest of the
// initialisation, measured by starting itself with "--step".
#include <zema/init.h>
#include <zema/time.h>
#include "internal/win.h"
#include "win/bench-clock-win.h"

#include <algorithm>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 41; // odd: the median is one round's

std::wstring binDir()
{
    WCHAR wsz[MAX_PATH];
    DWORD cwc = GetModuleFileNameW(nullptr, wsz, MAX_PATH);
    std::wstring str(wsz, cwc);
    return str.substr(0, str.find_last_of(L'\\') + 1);
}

/** Starts strExe with strArgs and waits for it. Returns seconds and the exit code. */
double runOnce(const std::wstring &strExe, const std::wstring &strArgs, DWORD *puExit)
{
    std::wstring strCmd = L"\"" + strExe + L"\" " + strArgs;
    STARTUPINFOW Si = {};
    Si.cb = sizeof(Si);
    PROCESS_INFORMATION Pi = {};
    double const t0 = benchNow();
    if (!CreateProcessW(strExe.c_str(), strCmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &Si, &Pi))
        return 1e9;
    WaitForSingleObject(Pi.hProcess, 60000);
    double const t = benchNow() - t0;
    GetExitCodeProcess(Pi.hProcess, puExit);
    CloseHandle(Pi.hProcess);
    CloseHandle(Pi.hThread);
    return t;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/** In a fresh process: the microseconds of one step, as the exit code. */
int runStep(const char *pszStep)
{
    uint64_t const t0 = RTTimeMonotonicNs();
    if (!strcmp(pszStep, "ws2_32")) {
        WCHAR wsz[MAX_PATH];
        UINT cwc = GetSystemDirectoryW(wsz, MAX_PATH);
        lstrcpyW(wsz + cwc, L"\\ws2_32.dll");
        if (!LoadLibraryExW(wsz, nullptr, 0))
            return -1;
    } else {
        // With the sockets library loaded first, the initialisation finds it and the rest is
        // what remains.
        if (!strcmp(pszStep, "init-rest") && !LoadLibraryW(L"ws2_32.dll"))
            return -1;
        uint64_t const t1 = RTTimeMonotonicNs();
        if (RT_FAILURE(RTR3InitProgram(0, nullptr, RTR3INIT_FLAG_SYSTEM_DLLS_ONLY)))
            return -1;
        return static_cast<int>((RTTimeMonotonicNs() - t1) / 1000);
    }
    return static_cast<int>((RTTimeMonotonicNs() - t0) / 1000);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && !strcmp(argv[1], "--step"))
        return runStep(argv[2]);

    std::wstring const strDir = binDir();
    std::wstring const strStub = strDir + L"init-only-win.exe";
    std::wstring const strEmpty = strDir + L"empty-gui-win.exe";
    std::wstring const strPlain = strDir + L"empty-gui-plain-win.exe";
    std::wstring const strSelf = strDir + L"startup-bench-win.exe";
    DWORD uExit = 0;
    // Warm-up: the first starts pay for the prefix's caches.
    for (int i = 0; i < 3; i++) {
        runOnce(strEmpty, L"", &uExit);
        runOnce(strStub, L"", &uExit);
    }
    std::vector<double> aOurs, aPeer, aPlain, aRatio;
    for (int i = 0; i < kRounds; i++) {
        aPlain.push_back(runOnce(strPlain, L"", &uExit));
        aPeer.push_back(runOnce(strEmpty, L"", &uExit));
        aOurs.push_back(runOnce(strStub, L"", &uExit));
        aRatio.push_back(aPeer.back() / aOurs.back());
        if (uExit != 0) {
            printf("init-only-win.exe exited with %lu\n", uExit);
            return 1;
        }
    }
    double const tOurs = median(aOurs), tPeer = median(aPeer);
    printf("startup: initialisation %.1f ms, empty GUI program %.1f ms, the same without the "
           "manifest %.1f ms (medians of %d)\n",
           tOurs * 1e3, tPeer * 1e3, median(aPlain) * 1e3, kRounds);

    static const struct
    {
        const wchar_t *pwszStep;
        const char *pszWhat;
    } s_aSteps[] = {
        {L"ws2_32", "loading the sockets library"},
        {L"init-rest", "initialisation with the sockets library already loaded"},
        {L"init", "the whole initialisation"},
    };
    for (const auto &s : s_aSteps) {
        std::vector<double> aUs;
        for (int i = 0; i < kRounds / 2; i++) {
            runOnce(strSelf, std::wstring(L"--step ") + s.pwszStep, &uExit);
            aUs.push_back(static_cast<double>(static_cast<int>(uExit)));
        }
        printf("step: %s: %.0f us (median in a fresh process)\n", s.pszWhat, median(aUs));
    }
    printf("BENCH startup.init.empty speedup=%.3f target=0.87\n", median(aRatio));
    return 0;
}
