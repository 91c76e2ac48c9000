// Runtime/common/log/logdefault.cpp: the default logger, created once on first demand with a
// file in the current directory and the TOLV_LOG variables; portable.
#include "internal/format.h"
#include "internal/log.h"
#include "internal/procinfo.h"

#include "loggroups.h"

#include <zema/time.h>

#include <atomic>
#include <stdio.h>
#include <string.h>

namespace {

// The instance createDefault built, kept apart from g_pLogDefault, which RTLogDefault fills by
// compare-exchange. It stays null while creation runs and after a failed one.
std::atomic<LOGINSTANCE *> g_pLogDefaultMade{nullptr};
// Goes from 0 to 1 with the first creation attempt and stays there even if that attempt fails, so
// a failure is not retried until rtLogTestResetDefault clears it.
std::atomic<uint32_t> g_fLogDefaultClaimed{0};

/** A table that disagrees with the product's numbering is a build defect: say where and trap. */
void checkGroupTable()
{
    bool fMismatch = false;
    for (const auto &Check : kaLogDefaultGroupChecks) {
        const char *pszHave = kapszLogDefaultGroups[Check.iGroup];
        if (strcmp(pszHave, Check.pszName) != 0) {
            rtStrFilePrintf(stdout, "LOG_GROUP_%s='%s' expects '%s'\n", Check.pszName, pszHave,
                            Check.pszName);
            fMismatch = true;
        }
    }
    if (fMismatch) {
#if defined(__i386__) || defined(__x86_64__)
        __asm__ __volatile__("int3");
#else
        __builtin_trap();
#endif
    }
}

LOGINSTANCE *createDefault()
{
    LOGINSTANCE *pMade = g_pLogDefaultMade.load(std::memory_order_acquire);
    if (pMade)
        return pMade;
    uint32_t fUnclaimed = 0;
    if (!g_fLogDefaultClaimed.compare_exchange_strong(fUnclaimed, 1, std::memory_order_seq_cst))
        return g_pLogDefaultMade.load(std::memory_order_acquire);

    checkGroupTable();

    RTTIMESPEC Now;
    RTTIMEFIELDS Fields;
    RTTimeBreakDown(&Fields, RTTimeWallNow(&Now));
    const char *pszExeName = &g_rtProcInfo.achExePath[g_rtProcInfo.offExeName];
    uint32_t const idProcess = rtLogNativeProcessId();
    LOGINSTANCE *pLog = nullptr;
    int rc = RTLogInstanceCreateSimple(
        &pLog, 0, nullptr, "TOLV_LOG", RTLOG_DEFAULT_GROUPS, kapszLogDefaultGroups, LOGTGT_FILE,
        "./%04d-%02d-%02d-%02d-%02d-%02d.%03d-%s-%d.log", Fields.year, Fields.month,
        Fields.monthDay, Fields.hour, Fields.minute, Fields.second, Fields.nanosecond / 10000000,
        pszExeName, idProcess);
    if (RT_SUCCESS(rc)) {
        char szTime[80];
        uint32_t idParent = UINT32_MAX;
        if (RT_FAILURE(RTProcParentId(idProcess, &idParent)))
            idParent = UINT32_MAX;
        RTLogWrite(pLog, 0, LOGGROUP_NONE,
                   "Log created: %s\nProcess ID:  %d (%#x)\nParent PID:  %d (%#x)\n"
                   "Executable:  %s\n",
                   RTTimeFormatIso(&Now, szTime, sizeof(szTime)), idProcess, idProcess, idParent,
                   idParent, g_rtProcInfo.achExePath);
        RTLogWrite(pLog, 0, LOGGROUP_NONE, "Commandline: %ls\n", rtLogNativeCommandLine());
    } else {
        pLog = nullptr;
    }
    g_pLogDefaultMade.store(pLog, std::memory_order_release);
    return pLog;
}

} // namespace

LOGINSTANCE *RTLogDefault(void)
{
    LOGINSTANCE *pLog = g_pLogDefault.load(std::memory_order_acquire);
    if (pLog)
        return pLog;
    LOGINSTANCE *pMade = createDefault();
    if (!pMade)
        return nullptr;
    LOGINSTANCE *pInstalled = nullptr;
    if (g_pLogDefault.compare_exchange_strong(pInstalled, pMade, std::memory_order_seq_cst))
        return pMade;
    if (pInstalled != pMade)
        RTLogInstanceDestroy(pMade);
    return pInstalled;
}

LOGINSTANCE *rtLogTestResetDefault(void)
{
    LOGINSTANCE *pOld = g_pLogDefault.exchange(nullptr, std::memory_order_seq_cst);
    LOGINSTANCE *pMade = g_pLogDefaultMade.exchange(nullptr, std::memory_order_seq_cst);
    g_fLogDefaultClaimed.store(0, std::memory_order_seq_cst);
    return pOld ? pOld : pMade;
}
