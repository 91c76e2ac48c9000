// tests/release/crash-probe.cpp: a program built like the release stub (optimised, stripped,
// debug file beside it) that dies of an access violation in a function of its own, so the crash
// report's addresses can be resolved with the debug file. The report goes to standard error.
#include <zema/init.h>
#include <zema/log.h>

#include <windows.h>

#include <initializer_list>

namespace {

/** Wine starts the debugger named in AeDebug on an unhandled exception; an empty name starts
 *  nothing and the process ends with the exception code. The prefix is this run's own copy. */
void disableCrashDebugger()
{
    for (REGSAM fView : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        HKEY hKey;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                            L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug", 0, nullptr,
                            0, KEY_SET_VALUE | fView, nullptr, &hKey, nullptr)
            != ERROR_SUCCESS)
            continue;
        RegSetValueExW(hKey, L"Debugger", 0, REG_SZ, (const BYTE *)L"", sizeof(wchar_t));
        RegCloseKey(hKey);
    }
}

} // namespace

/** The function the resolved address must name: a store through a null pointer. */
extern "C" __attribute__((noinline)) void crashProbeFault(volatile int *piTarget)
{
    *piTarget = 42;
}

int main(int argc, char **argv)
{
    if (RT_FAILURE(RTR3InitProgram(argc, &argv, 0)))
        return 2;
    LOGINSTANCE *pLog = nullptr;
    if (RT_FAILURE(RTLogInstanceCreateSimple(&pLog, 0, "all", nullptr, 0, nullptr, LOGTGT_STDERR,
                                             nullptr)))
        return 2;
    RTLogReleaseSet(pLog);
    disableCrashDebugger();
    volatile int *volatile piNull = nullptr;
    crashProbeFault(piNull);
    return 0;
}
