// Runtime/r3/posix/log-posix.cpp: the logger's POSIX back end for the host build: bound print
// entries from a fixed pool of functions, no debugger target, the process queries and the sleep.
#include "internal/err.h"
#include "internal/log.h"

#include <zema/mem.h>

#include <array>
#include <atomic>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace {

// The host needs no machine code: each instance takes one of a fixed set of ordinary variadic
// functions, each tied to its own pool entry.
constexpr unsigned kcBoundEntries = 64;
std::atomic<LOGINSTANCE *> g_apBoundLogs[kcBoundEntries];

template <unsigned N> int boundEntry(const char *pszFormat, ...)
{
    va_list va;
    va_start(va, pszFormat);
    int rc = RTLogWriteV(g_apBoundLogs[N].load(std::memory_order_acquire), 0, LOGGROUP_NONE,
                         pszFormat, va);
    va_end(va);
    return rc;
}

template <unsigned... N> constexpr auto makeEntries(std::integer_sequence<unsigned, N...>)
{
    return std::array<PFNLOGBOUNDPRINT, sizeof...(N)>{&boundEntry<N>...};
}

const auto kapfnBoundEntries = makeEntries(std::make_integer_sequence<unsigned, kcBoundEntries>{});
} // namespace

PFNLOGBOUNDPRINT rtLogNativeBoundPrintMake(LOGINSTANCE *pLog)
{
    for (unsigned i = 0; i < kcBoundEntries; i++) {
        LOGINSTANCE *pFree = nullptr;
        if (g_apBoundLogs[i].compare_exchange_strong(pFree, pLog, std::memory_order_seq_cst))
            return kapfnBoundEntries[i];
    }
    return nullptr;
}

void rtLogNativeBoundPrintFree(PFNLOGBOUNDPRINT pfnEntry)
{
    for (unsigned i = 0; i < kcBoundEntries; i++)
        if (kapfnBoundEntries[i] == pfnEntry)
            g_apBoundLogs[i].store(nullptr, std::memory_order_release);
}

void rtLogNativeDebugOutput(const char *) {}

uint32_t rtLogNativeProcessId(void)
{
    return static_cast<uint32_t>(getpid());
}

void rtLogNativeSleepMs(uint32_t cMillies)
{
    struct timespec Ts = {static_cast<time_t>(cMillies / 1000),
                          static_cast<long>(cMillies % 1000) * 1000000L};
    while (nanosleep(&Ts, &Ts) != 0 && errno == EINTR) {
    }
}

const RTUTF16 *rtLogNativeCommandLine(void)
{
    // The arguments joined by blanks, as a Windows command line reads; made once.
    static std::atomic<RTUTF16 *> s_pwszCmdLine{nullptr};
    RTUTF16 *pwsz = s_pwszCmdLine.load(std::memory_order_acquire);
    if (pwsz)
        return pwsz;
    static const RTUTF16 kwszEmpty[1] = {0};
    char szCmdLine[4096];
    size_t cb = 0;
    if (FILE *pFile = fopen("/proc/self/cmdline", "rb")) {
        cb = fread(szCmdLine, 1, sizeof(szCmdLine) - 1, pFile);
        fclose(pFile);
    }
    while (cb && szCmdLine[cb - 1] == '\0')
        cb--;
    for (size_t i = 0; i < cb; i++)
        if (szCmdLine[i] == '\0')
            szCmdLine[i] = ' ';
    szCmdLine[cb] = '\0';
    if (RT_FAILURE(RTStrToUtf16(szCmdLine, &pwsz, "will-leak:log-cmdline")))
        return kwszEmpty;
    RTUTF16 *pwszOld = nullptr;
    if (!s_pwszCmdLine.compare_exchange_strong(pwszOld, pwsz, std::memory_order_seq_cst)) {
        RTUtf16Free(pwsz);
        return pwszOld;
    }
    return pwsz;
}

int RTProcParentId(uint32_t idProcess, uint32_t *pidParent)
{
    if (!RT_VALID_PTR(pidParent))
        return ERR_BAD_POINTER;
    if (idProcess == static_cast<uint32_t>(getpid())) {
        *pidParent = static_cast<uint32_t>(getppid());
        return SUCCESS;
    }
    char szPath[64];
    snprintf(szPath, sizeof(szPath), "/proc/%u/stat", idProcess);
    FILE *pFile = fopen(szPath, "r");
    if (!pFile)
        return rtErrConvertFromHostErrno(errno);
    // "pid (name) state ppid ...": the name may hold blanks and parentheses, so the last ')'
    // ends it.
    char szStat[1024];
    size_t cb = fread(szStat, 1, sizeof(szStat) - 1, pFile);
    fclose(pFile);
    szStat[cb] = '\0';
    const char *pszClose = strrchr(szStat, ')');
    unsigned idParent = 0;
    char chState = 0;
    if (!pszClose || sscanf(pszClose + 1, " %c %u", &chState, &idParent) != 2)
        return ERR_NO_SUCH_PROCESS;
    *pidParent = idParent;
    return SUCCESS;
}
