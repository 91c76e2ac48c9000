// tests/release/crash-probe.cpp: a program built like the release stub (optimised, stripped,
// debug file beside it) that dies of an access violation in a function of its own, so the crash
// report's addresses can be resolved with the debug file. The report goes to standard error.
#include <zema/init.h>
#include <zema/log.h>

#include <windows.h>

namespace {

/** The filter the runtime's filter hands on to: ends the process with the exception code, so
 *  Wine starts no debugger for it. */
LONG WINAPI endWithExceptionCode(EXCEPTION_POINTERS *)
{
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

/** The function the resolved address must name: a store through a null pointer. */
extern "C" __attribute__((noinline)) void crashProbeFault(volatile int *piTarget)
{
    *piTarget = 42;
}

int main(int argc, char **argv)
{
    SetUnhandledExceptionFilter(endWithExceptionCode);
    if (RT_FAILURE(RTR3InitProgram(argc, &argv, 0)))
        return 2;
    LOGINSTANCE *pLog = nullptr;
    if (RT_FAILURE(RTLogInstanceCreateSimple(&pLog, 0, "all", nullptr, 0, nullptr, LOGTGT_STDERR,
                                             nullptr)))
        return 2;
    RTLogReleaseSet(pLog);
    volatile int *volatile piNull = nullptr;
    crashProbeFault(piNull);
    return 0;
}
