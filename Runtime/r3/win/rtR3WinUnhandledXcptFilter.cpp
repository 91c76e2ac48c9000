// Runtime/r3/win/rtR3WinUnhandledXcptFilter.cpp: the unhandled-exception filter and its crash
// report (exception records, registers, stack, thread, modules, code addresses on the stack,
// command line); Windows back end, 32-bit x86.
//
// The report runs on a broken process. Every pointer it follows comes from the exception, the
// faulting context or the environment block and may be wild, so each one is checked with the
// memory manager before it is read, the stack range never leaves the thread's own stack, and
// the work happens once per process at a time.
#include "internal/xcpt-win.h"
#include "internal/assert.h"

#include <zema/log.h>
#include <zema/thread.h>
#include <zema/utf8.h>

#include <atomic>
#include <stddef.h>

#if !defined(__i386__)
#error "The crash report reads the 32-bit x86 context and environment block."
#endif

namespace {

/** A module entry of the loader's lists, as far as the report reads it (documented layout of the
 *  32-bit loader data table entry; the system headers hide SizeOfImage among reserved fields). */
struct RTNTLDRENTRY
{
    LIST_ENTRY InLoadOrderLinks;
    LIST_ENTRY InMemoryOrderLinks;
    LIST_ENTRY InInitializationOrderLinks;
    PVOID DllBase;
    PVOID EntryPoint;
    ULONG SizeOfImage;
    UNICODE_STRING FullDllName;
    UNICODE_STRING BaseDllName;
    ULONG Flags;
    USHORT LoadCount;
    USHORT TlsIndex;
    LIST_ENTRY HashLinks;
    ULONG TimeDateStamp;
};
static_assert(offsetof(RTNTLDRENTRY, InMemoryOrderLinks)
              == offsetof(LDR_DATA_TABLE_ENTRY, InMemoryOrderLinks));
static_assert(offsetof(RTNTLDRENTRY, DllBase) == offsetof(LDR_DATA_TABLE_ENTRY, DllBase));
static_assert(offsetof(RTNTLDRENTRY, FullDllName) == offsetof(LDR_DATA_TABLE_ENTRY, FullDllName));
static_assert(offsetof(RTNTLDRENTRY, TimeDateStamp)
              == offsetof(LDR_DATA_TABLE_ENTRY, TimeDateStamp));

/** Walk limit of the module list. */
constexpr unsigned kcMaxModules = 1024;
/** The longest module name the report prints, in bytes. */
constexpr unsigned kcbMaxModuleName = 8191;
/** Exception parameters printed per record (EXCEPTION_MAXIMUM_PARAMETERS). */
constexpr unsigned kcMaxXcptParams = 15;
/** How far the dump reaches towards the faulting stack pointer before it stops widening. */
constexpr uintptr_t kcbMaxWidenToSp = 16384;
/** With the stack limits known, a top of stack closer than this is dumped up to. */
constexpr uintptr_t kcbMaxDumpToTop = 1024 * 1024;

/** One module of the list, taken once so the stack scan does not walk wild links again. */
struct XCPTMODULE
{
    uintptr_t uBase;
    uintptr_t cbImage;
    uint32_t uTimestamp;
    const UNICODE_STRING *pName; ///< points into the entry
    bool fNameUsable;
};

// The report's working memory is static: the busy flag lets one report run at a time, and a
// crashing thread's stack may have little room left.
std::atomic<bool> g_fFilterBusy{false};
XCPTMODULE g_aModules[kcMaxModules];
RTUTF16 g_wszText[32768 + 1]; // a counted string's largest length, in units, and a terminator

/** A counted string the report may print: a readable buffer and an even length from 1 to
 *  kcbMaxModuleName not above the maximum length. */
bool rtXcptNameUsable(const UNICODE_STRING *pName)
{
    return RT_VALID_PTR(pName->Buffer) && pName->Length >= 1 && pName->Length <= kcbMaxModuleName
           && !(pName->Length & 1) && pName->Length <= pName->MaximumLength
           && rtR3WinXcptCanRead(pName->Buffer, pName->Length);
}

/** A terminated copy of a counted string that was found usable: the format engine then never
 *  reads past its end (its precision counts code points, not units). */
const RTUTF16 *rtXcptText(const UNICODE_STRING *pName)
{
    size_t cwc = pName->Length / 2;
    memcpy(g_wszText, pName->Buffer, cwc * sizeof(RTUTF16));
    g_wszText[cwc] = 0;
    return g_wszText;
}

/** A 32-bit field of the current thread's environment block (TEB offsets: 0x04 stack base,
 *  0x08 stack limit, 0x30 process environment block). */
uintptr_t rtXcptTebField(uintptr_t off)
{
    uintptr_t u;
    __asm__ __volatile__("movl %%fs:(%1), %0" : "=r"(u) : "r"(off));
    return u;
}

/** The thread's stack as [*puLow, *puHigh): the system's limits when it has the call, else the
 *  thread information block's. Returns whether the limits came from the system call (resolved
 *  by the bootstrap). */
bool rtXcptStackLimits(uintptr_t *puLow, uintptr_t *puHigh)
{
    if (g_pfnGetCurrentThreadStackLimits) {
        ULONG_PTR uLow = 0, uHigh = 0;
        g_pfnGetCurrentThreadStackLimits(&uLow, &uHigh);
        if (uHigh > uLow) {
            *puLow = uLow;
            *puHigh = uHigh;
            return true;
        }
    }
    *puLow = rtXcptTebField(0x08);
    *puHigh = rtXcptTebField(0x04);
    return false;
}

/** Takes up to kcMaxModules entries of the in-memory-order list into g_aModules. Stops at the
 *  head, at a link that cannot be read and after the limit; *pfCutOff tells the last case. */
unsigned rtXcptTakeModules(const PEB_LDR_DATA *pLdr, bool *pfCutOff)
{
    const LIST_ENTRY *pHead = &pLdr->InMemoryOrderModuleList;
    const LIST_ENTRY *pLink = pHead->Flink;
    unsigned cModules = 0;
    *pfCutOff = false;
    while (pLink != pHead) {
        if (cModules >= kcMaxModules) {
            *pfCutOff = true;
            break;
        }
        const RTNTLDRENTRY *pEntry = CONTAINING_RECORD(pLink, RTNTLDRENTRY, InMemoryOrderLinks);
        if (!rtR3WinXcptCanRead(pEntry, sizeof(*pEntry)))
            break;
        XCPTMODULE &Mod = g_aModules[cModules++];
        Mod.uBase = (uintptr_t)pEntry->DllBase;
        Mod.cbImage = pEntry->SizeOfImage;
        Mod.uTimestamp = pEntry->TimeDateStamp;
        Mod.pName = &pEntry->FullDllName;
        Mod.fNameUsable = rtXcptNameUsable(&pEntry->FullDllName);
        pLink = pEntry->InMemoryOrderLinks.Flink;
    }
    return cModules;
}

/** The module whose image holds uAddr, first match first; null if none. */
const XCPTMODULE *rtXcptFindModule(unsigned cModules, uintptr_t uAddr)
{
    for (unsigned i = 0; i < cModules; i++)
        if (uAddr - g_aModules[i].uBase < g_aModules[i].cbImage)
            return &g_aModules[i];
    return nullptr;
}

/** The report, line by line through the instance's bound print entry; a separate frame that is
 *  never inlined, so the marker is its own. */
__attribute__((noinline)) void rtXcptReport(LOGINSTANCE *pLog, EXCEPTION_POINTERS *pXcptPtrs,
                                            const void *pvPeb)
{
    volatile char szMarker[12] = "stackmarker";
    const uintptr_t uMarker = (uintptr_t)&szMarker[0];

    pLog->pfnBoundPrint(
        "\n!!! rtR3WinUnhandledXcptFilter caught an exception on thread %p in %u !!!\n",
        (void *)(uintptr_t)GetCurrentThreadId(), (unsigned)GetCurrentProcessId());

    // Exception records.
    uintptr_t uPc = 0;
    uintptr_t uSp = uMarker;
    bool fHavePtrs = rtR3WinXcptCanRead(pXcptPtrs, sizeof(*pXcptPtrs));
    const EXCEPTION_RECORD *pXcpt = fHavePtrs ? pXcptPtrs->ExceptionRecord : nullptr;
    if (fHavePtrs && rtR3WinXcptCanRead(pXcpt, sizeof(*pXcpt))) {
        pLog->pfnBoundPrint("\nExceptionCode=%#010x ExceptionFlags=%#010x ExceptionAddress=%p\n",
                            (unsigned)pXcpt->ExceptionCode, (unsigned)pXcpt->ExceptionFlags,
                            pXcpt->ExceptionAddress);
        uPc = (uintptr_t)pXcpt->ExceptionAddress;
        for (unsigned i = 0; i < pXcpt->NumberParameters && i < kcMaxXcptParams; i++)
            pLog->pfnBoundPrint("ExceptionInformation[%d]=%p\n", (int)i,
                                (void *)pXcpt->ExceptionInformation[i]);
        const EXCEPTION_RECORD *pNested = pXcpt->ExceptionRecord;
        if (rtR3WinXcptCanRead(pNested, sizeof(*pNested))) {
            pLog->pfnBoundPrint(
                "Nested: ExceptionCode=%#010x ExceptionFlags=%#010x ExceptionAddress=%p "
                "(nested %p)\n",
                (unsigned)pNested->ExceptionCode, (unsigned)pNested->ExceptionFlags,
                pNested->ExceptionAddress, pNested->ExceptionRecord);
            for (unsigned i = 0; i < pNested->NumberParameters && i < kcMaxXcptParams; i++)
                pLog->pfnBoundPrint("Nested: ExceptionInformation[%d]=%p\n", (int)i,
                                    (void *)pNested->ExceptionInformation[i]);
            uPc = (uintptr_t)pNested->ExceptionAddress;
        }
    }

    // Registers.
    const CONTEXT *pCtx = fHavePtrs ? pXcptPtrs->ContextRecord : nullptr;
    if (fHavePtrs && rtR3WinXcptCanRead(pCtx, sizeof(*pCtx))) {
        pLog->pfnBoundPrint("\ncs:eip=%04x:%08RX32\n", (unsigned)pCtx->SegCs, (uint32_t)pCtx->Eip);
        pLog->pfnBoundPrint("ss:esp=%04x:%08RX32 ebp=%08RX32\n", (unsigned)pCtx->SegSs,
                            (uint32_t)pCtx->Esp, (uint32_t)pCtx->Ebp);
        pLog->pfnBoundPrint("eax=%08RX32 ecx=%08RX32 edx=%08RX32 ebx=%08RX32\n",
                            (uint32_t)pCtx->Eax, (uint32_t)pCtx->Ecx, (uint32_t)pCtx->Edx,
                            (uint32_t)pCtx->Ebx);
        pLog->pfnBoundPrint("esi=%08RX32 edi=%08RX32 esp=%08RX32 ebp=%08RX32\n",
                            (uint32_t)pCtx->Esi, (uint32_t)pCtx->Edi, (uint32_t)pCtx->Esp,
                            (uint32_t)pCtx->Ebp);
        pLog->pfnBoundPrint("ds=%04x es=%04x fs=%04x gs=%04x eflags=%08x\n", (unsigned)pCtx->SegDs,
                            (unsigned)pCtx->SegEs, (unsigned)pCtx->SegFs, (unsigned)pCtx->SegGs,
                            (unsigned)pCtx->EFlags);
        uPc = pCtx->Eip;
        uSp = pCtx->Esp;
    }

    // Stack range: from the marker towards the faulting stack pointer, but never beyond the
    // thread's own stack, whatever the stack pointer says. All distances are unsigned, so a stack
    // pointer below the marker is simply far away.
    uintptr_t uStart = uMarker & ~(uintptr_t)15;
    uintptr_t cbDump = 4096 - (uStart & 4095);
    if (cbDump < 512)
        cbDump += 4096;
    while (uSp - uStart > cbDump && uSp - uStart <= kcbMaxWidenToSp)
        cbDump += 4096;
    uintptr_t uStackLow = 0, uStackHigh = 0;
    bool fLimits = rtXcptStackLimits(&uStackLow, &uStackHigh);
    uintptr_t uShowLow = uMarker, uShowHigh = uMarker;
    if (fLimits) {
        uShowLow = uStackLow;
        uShowHigh = uStackHigh;
        if (uStackHigh - uStart < kcbMaxDumpToTop)
            cbDump = uStackHigh - uStart;
    }
    if (uStackHigh > uStart && cbDump > uStackHigh - uStart)
        cbDump = uStackHigh - uStart;
    if (!rtR3WinXcptCanRead((const void *)uStart, cbDump))
        cbDump = 0;
    pLog->pfnBoundPrint("\nStack %p, dumping %#x bytes (low=%p, high=%p)\n", (void *)uStart,
                        (unsigned)cbDump, (void *)uShowLow, (void *)uShowHigh);
    if (cbDump)
        pLog->pfnBoundPrint("%.*RhxD\n", (int)cbDump, (const void *)uStart);
    pLog->pfnBoundPrint("Thread ID:   %p\n", (void *)(uintptr_t)GetCurrentThreadId());
    pLog->pfnBoundPrint("Thread name: %s\n", RTThreadCurrentName());
    pLog->pfnBoundPrint("Thread ZEMA: %p\n", (void *)RTThreadCurrentRecord());

    // Loaded modules.
    const PEB *pPeb = (const PEB *)pvPeb;
    if (!rtR3WinXcptCanRead(pPeb, sizeof(*pPeb)))
        return;
    const PEB_LDR_DATA *pLdr = pPeb->Ldr;
    if (rtR3WinXcptCanRead(pLdr, sizeof(*pLdr))) {
        pLog->pfnBoundPrint("\nLoaded Modules:\n%-*s[*] Timestamp Path\n", 17, "Address range");
        bool fCutOff = false;
        unsigned cModules = rtXcptTakeModules(pLdr, &fCutOff);
        const XCPTMODULE *pPcMod = nullptr;
        for (unsigned i = 0; i < cModules; i++) {
            const XCPTMODULE &Mod = g_aModules[i];
            char chMark = ' ';
            if (uPc - Mod.uBase < Mod.cbImage) {
                chMark = '*';
                pPcMod = &Mod;
            }
            void *pvEnd = (void *)(Mod.uBase + Mod.cbImage - 1);
            if (Mod.fNameUsable)
                pLog->pfnBoundPrint("%p..%p%c  %08RX32  %ls\n", (void *)Mod.uBase, pvEnd, chMark,
                                    Mod.uTimestamp, rtXcptText(Mod.pName));
            else
                pLog->pfnBoundPrint("%p..%p%c  %08RX32  <bad or missing: %p LB %#x max %#x\n",
                                    (void *)Mod.uBase, pvEnd, chMark, Mod.uTimestamp,
                                    Mod.pName->Buffer, (unsigned)Mod.pName->Length,
                                    (unsigned)Mod.pName->MaximumLength);
        }

        // Potential code addresses: only with the stack pointer inside the dumped range, so
        // the scan reads nothing the dump did not.
        if (!fCutOff && uSp - uStart < cbDump) {
            pLog->pfnBoundPrint("\nPotential code addresses on the stack:\n");
            if (pPcMod) {
                if (pPcMod->fNameUsable)
                    pLog->pfnBoundPrint("%-*s: %p - %#010RX32 bytes into %ls\n", 8, "Xcpt PC",
                                        (void *)uPc, (uint32_t)(uPc - pPcMod->uBase),
                                        rtXcptText(pPcMod->pName));
                else
                    pLog->pfnBoundPrint("%-*s: %p - %08RX32 into module at %p\n", 8, "Xcpt PC",
                                        (void *)uPc, (uint32_t)(uPc - pPcMod->uBase),
                                        (void *)pPcMod->uBase);
            }
            for (uintptr_t uWord = uSp; uWord + 4 <= uStart + cbDump; uWord += 4) {
                uintptr_t uValue = *(const volatile uintptr_t *)uWord;
                if (!RT_VALID_PTR(uValue))
                    continue;
                const XCPTMODULE *pMod = rtXcptFindModule(cModules, uValue);
                if (!pMod)
                    continue;
                if (pMod->fNameUsable)
                    pLog->pfnBoundPrint("%p: %p - %#010RX32 bytes into %ls\n", (void *)uWord,
                                        (void *)uValue, (uint32_t)(uValue - pMod->uBase),
                                        rtXcptText(pMod->pName));
                else
                    pLog->pfnBoundPrint("%p: %p - %08RX32 into module at %p\n", (void *)uWord,
                                        (void *)uValue, (uint32_t)(uValue - pMod->uBase),
                                        (void *)pMod->uBase);
            }
        }
    }

    // Command line.
    const RTL_USER_PROCESS_PARAMETERS *pParams = pPeb->ProcessParameters;
    if (rtR3WinXcptCanRead(pParams, sizeof(*pParams))) {
        const UNICODE_STRING *pCmdLine = &pParams->CommandLine;
        if (pCmdLine->Length && pCmdLine->Length <= pCmdLine->MaximumLength
            && !(pCmdLine->Length & 1) && !(pCmdLine->MaximumLength & 1)
            && rtR3WinXcptCanRead(pCmdLine->Buffer, pCmdLine->Length))
            pLog->pfnBoundPrint("PEB/CommandLine: %ls\n", rtXcptText(pCmdLine));
    }
}

} // namespace

bool rtR3WinXcptCanRead(const void *pv, size_t cb)
{
    uintptr_t uStart = (uintptr_t)pv;
    if (!RT_VALID_PTR(uStart) || cb > UINTPTR_MAX - 4096 - uStart)
        return false;
    uintptr_t uEnd = uStart + (cb ? cb : 1);
    for (uintptr_t u = uStart; u < uEnd;) {
        MEMORY_BASIC_INFORMATION Info;
        if (VirtualQuery((const void *)u, &Info, sizeof(Info)) != sizeof(Info))
            return false;
        const DWORD fNoRead = PAGE_NOACCESS | PAGE_GUARD;
        if (Info.State != MEM_COMMIT || (Info.Protect & fNoRead) || !Info.Protect)
            return false;
        uintptr_t uRegionEnd = (uintptr_t)Info.BaseAddress + Info.RegionSize;
        if (uRegionEnd <= u)
            return false;
        u = uRegionEnd;
    }
    return true;
}

LONG rtR3WinXcptFilterWithPeb(EXCEPTION_POINTERS *pXcptPtrs, const void *pvPeb)
{
    // A fault inside the report enters the filter again; so does a fault inside an assertion
    // report, whose logger may be the broken part. Both go straight on to the previous filter.
    bool fBusy = false;
    if (g_fFilterBusy.compare_exchange_strong(fBusy, true, std::memory_order_seq_cst)) {
        RTASSERTREPORTSCOPE Scope;
        if (Scope.loggers()) {
            LOGINSTANCE *pLog = RTLogReleasePeek();
            if (!pLog)
                pLog = RTLogDefaultPeek();
            if (pLog) {
                rtXcptReport(pLog, pXcptPtrs, pvPeb);
                RTLogInstanceFlush(pLog);
            }
        }
        g_fFilterBusy.store(false, std::memory_order_seq_cst);
    }
    LPTOP_LEVEL_EXCEPTION_FILTER pfnPrev = g_pfnUnhandledXcptFilter;
    return pfnPrev ? pfnPrev(pXcptPtrs) : EXCEPTION_CONTINUE_SEARCH;
}

const void *rtR3WinXcptCurrentPeb(void)
{
    return (const void *)rtXcptTebField(0x30);
}

LONG WINAPI rtR3WinUnhandledXcptFilter(PEXCEPTION_POINTERS pXcptPtrs)
{
    return rtR3WinXcptFilterWithPeb(pXcptPtrs, rtR3WinXcptCurrentPeb());
}
