// Runtime/r3/init.cpp: runtime initialisation: the first call's set-up, the rules for repeated
// calls, the UTF-8 argument vector and the exit handler. Shared by every back end.
#include "internal/init.h"
#include "internal/log.h"
#include "internal/procinfo.h"
#include "internal/thread.h"

#include <zema/assert.h>
#include <zema/mem.h>
#include <zema/string.h>
#include <zema/time.h>
#include <zema/utf8.h>

#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

namespace {

/** The first initialisation's result while it runs (and before any ran). */
constexpr int kRcInitPending = INT32_MIN;

/** Result of the latest first initialisation, for calls that came while it ran. */
std::atomic<int> g_rcFirstInit{kRcInitPending};

/** Executable path limit of the record, terminator included. */
constexpr size_t kcbExePathLimit = RTR3PROCINFO_EXE_PATH_MAX + 1;

const char kszInitBodyFn[] = "int __cdecl rtR3InitBody(unsigned int,int,char ***,const char *)";

void rtR3ExitHandler(void)
{
    g_rtProcInfo.fAtExitRan.store(true, std::memory_order_seq_cst);
    if (g_rtProcInfo.cInitUsers.load(std::memory_order_seq_cst) > 0)
        rtLogFlushAtExit();
}

/** Records pszProgramPath, or the path the back end finds, with its directory and name parts. */
int rtR3InitExePath(const char *pszProgramPath)
{
    if (pszProgramPath)
        return rtProcInfoSetExePath(pszProgramPath);
    char szPath[kcbExePathLimit];
    int rc = rtProcInitExePath(szPath, sizeof(szPath));
    if (RT_FAILURE(rc))
        return rc;
    return rtProcInfoSetExePath(szPath);
}

/** Each string of the caller's vector converted from the current code page. */
int rtR3InitArgvFromCodePage(int cArgs, char **papszArgs, char ***ppapszNew)
{
    // Tagged "will-leak": the vector lives until the process exits.
    auto **papszNew = static_cast<char **>(RTMemBlockAllocZ(
        (static_cast<size_t>(cArgs) + 1) * sizeof(char *), "will-leak:rtR3InitArgv"));
    if (!papszNew)
        return ERR_OUT_OF_MEMORY;
    for (int i = 0; i < cArgs; i++) {
        int rc = RTStrFromCurrentCP(&papszNew[i], papszArgs[i], "will-leak:rtR3InitArgv");
        if (RT_FAILURE(rc)) {
            while (i-- > 0)
                RTStrRelease(papszNew[i]);
            RTMemBlockFree(papszNew);
            return rc;
        }
    }
    *ppapszNew = papszNew;
    return SUCCESS;
}

} // namespace

int (*g_pfnRtR3InitBodyTestHook)(void) = nullptr;

int rtR3InitArgv(uint32_t fFlags, int cArgs, char ***ppapszArgs)
{
    if (cArgs == 0)
        return SUCCESS;
    if (cArgs < 0)
        return ERR_BAD_ARGUMENT;
    if (!RT_VALID_PTR(ppapszArgs) || !RT_VALID_PTR(*ppapszArgs))
        return ERR_BAD_POINTER;
    char **papszArgs = *ppapszArgs;
    if (g_rtProcInfo.papszArgsUtf8)
        return cArgs == g_rtProcInfo.cArgsConverted && papszArgs == g_rtProcInfo.papszArgsUtf8
                   ? SUCCESS
                   : ERR_WRONG_STATE;
    if (fFlags & RTR3INIT_FLAG_UTF8_ARGS) {
        g_rtProcInfo.cArgsConverted = cArgs;
        g_rtProcInfo.papszArgsOrig = papszArgs;
        g_rtProcInfo.papszArgsUtf8 = papszArgs;
        return SUCCESS;
    }

    char **papszNew = nullptr;
    if (rtR3InitIsStartupArgv(cArgs, papszArgs)) {
        // The start-up code's strings went through the ANSI code page; the wide command line
        // still has every character.
        char **papszSplit = nullptr;
        char *pszText = nullptr;
        int cSplit = 0;
        int rc = rtR3InitArgvFromCommandLine(&papszSplit, &cSplit, &pszText);
        if (RT_FAILURE(rc))
            return rc;
        if (cSplit == cArgs)
            papszNew = papszSplit;
        else {
            // The two splits disagree (a line feed inside an argument, say): the start-up
            // code's vector is the one whose count the caller holds.
            RTMemBlockFree(papszSplit);
            RTStrRelease(pszText);
        }
    }
    if (!papszNew) {
        int rc = rtR3InitArgvFromCodePage(cArgs, papszArgs, &papszNew);
        if (RT_FAILURE(rc))
            return rc;
    }
    papszNew[cArgs] = nullptr;
    g_rtProcInfo.cArgsConverted = cArgs;
    g_rtProcInfo.papszArgsOrig = papszArgs;
    g_rtProcInfo.papszArgsUtf8 = papszNew;
    *ppapszArgs = papszNew;
    return SUCCESS;
}

int rtR3InitBody(uint32_t fFlags, int cArgs, char ***ppapszArgs, const char *pszProgramPath)
{
    int rc = g_pfnRtR3InitBodyTestHook ? g_pfnRtR3InitBodyTestHook() : SUCCESS;
    if (RT_SUCCESS(rc))
        rc = rtR3InitNativeFirstStep(fFlags);
    if (RT_FAILURE(rc))
        return rc;
    setlocale(LC_CTYPE, "");
    g_rtProcInfo.idProcess = rtR3InitProcessId();
    g_rtProcInfo.fRecordedFlags |= fFlags;

    rc = rtThreadRegistryInit();
    if (RT_FAILURE(rc))
        return rc;

    rc = rtR3InitExePath(pszProgramPath);
    if (RT_FAILURE(rc)) {
        RTAssertLogRel("RT_SUCCESS_NP(rc)", __LINE__, "Runtime/r3/init", kszInitBodyFn,
                       "Failed to get executable directory path, rc=%Rrc!\n", rc);
        return rc;
    }

    rc = rtR3InitArgv(fFlags, cArgs, ppapszArgs);
    if (RT_FAILURE(rc)) {
        RTAssertLogRel("RT_SUCCESS_NP(rc)", __LINE__, "Runtime/r3/init", kszInitBodyFn,
                       "Failed to convert the arguments, rc=%Rrc!\n", rc);
        return rc;
    }

    g_rtProcInfo.u64StartNs = RTTimeMonotonicNs();
    atexit(rtR3ExitHandler);
    return SUCCESS;
}

int rtR3InitEntry(uint32_t fFlags, int cArgs, char ***ppapszArgs, const char *pszProgramPath)
{
    if (g_rtProcInfo.cInitUsers.fetch_add(1, std::memory_order_seq_cst) != 0) {
        // A call while the first one runs (from another thread) shares its outcome.
        int rcFirst;
        while ((rcFirst = g_rcFirstInit.load(std::memory_order_acquire)) == kRcInitPending)
            rtThreadNativeYield();
        if (RT_FAILURE(rcFirst)) {
            g_rtProcInfo.cInitUsers.fetch_sub(1, std::memory_order_seq_cst);
            return rcFirst;
        }

        g_rtProcInfo.fRecordedFlags |= fFlags & RTR3INIT_FLAG_UTF8_ARGS;
        if (!(fFlags & RTR3INIT_FLAG_NO_PROCESS_SETUP)
            && (g_rtProcInfo.fRecordedFlags & RTR3INIT_FLAG_NO_PROCESS_SETUP)) {
            // The process-wide settings a first caller declined are made now.
            g_rtProcInfo.fRecordedFlags =
                (g_rtProcInfo.fRecordedFlags | (fFlags & RTR3INIT_FLAG_SYSTEM_DLLS_ONLY))
                & ~RTR3INIT_FLAG_NO_PROCESS_SETUP;
            rtR3InitNativeProcessSetup(g_rtProcInfo.fRecordedFlags | fFlags);
        }
        if (pszProgramPath) {
            int rc = rtProcInfoSetExePath(pszProgramPath);
            if (RT_FAILURE(rc))
                return rc;
        }
        return rtR3InitArgv(fFlags, cArgs, ppapszArgs);
    }

    g_rcFirstInit.store(kRcInitPending, std::memory_order_relaxed);
    g_rtProcInfo.fInitInProgress.store(true, std::memory_order_seq_cst);
    int rc = rtR3InitBody(fFlags, cArgs, ppapszArgs, pszProgramPath);
    g_rtProcInfo.fInitInProgress.store(false, std::memory_order_seq_cst);
    if (RT_FAILURE(rc)) {
        // The outcome first: once the count is back at 0 the next call starts over and must
        // not have its own pending state overwritten.
        g_rcFirstInit.store(rc, std::memory_order_release);
        g_rtProcInfo.cInitUsers.fetch_sub(1, std::memory_order_seq_cst);
        return rc;
    }
    g_rcFirstInit.store(SUCCESS, std::memory_order_release);
    return SUCCESS;
}

int RTR3InitProgram(int cArgs, char ***ppapszArgs, uint32_t fFlags)
{
    return rtR3InitEntry(fFlags, cArgs, ppapszArgs, nullptr);
}
