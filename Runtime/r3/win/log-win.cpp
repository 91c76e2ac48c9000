// Runtime/r3/win/log-win.cpp: the logger's Windows back end: the bound print entry as a machine
// code stub in a page of its own, the debugger target, the process queries and the retry sleep.
#include "internal/log.h"
#include "internal/win.h"

#include <zema/err.h>

#include <string.h>

namespace {

/** Size of the stub's block; the part behind the code is filled with breakpoints. */
constexpr size_t kcbBoundStub = 64;
constexpr uint8_t kbBreakpoint = 0xCC;

} // namespace

PFNLOGBOUNDPRINT rtLogNativeBoundPrintMake(LOGINSTANCE *pLog)
{
#if defined(__i386__)
    // A page of its own, writable only until the stub is in it and executable only after: the
    // instance's heap block is never made executable.
    auto *pbStub = static_cast<uint8_t *>(
        ::VirtualAlloc(nullptr, kcbBoundStub, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!pbStub)
        return nullptr;
    memset(pbStub, kbBreakpoint, kcbBoundStub);
    // push pLog; mov eax, target; call eax; add esp, 4; ret. The target then sees
    // (pLog, return address into the caller, format, arguments...), cdecl.
    uint8_t *pb = pbStub;
    uint32_t uLog = reinterpret_cast<uintptr_t>(pLog);
    uint32_t uTarget = reinterpret_cast<uintptr_t>(&rtLogBoundPrintTarget);
    *pb++ = 0x68;
    memcpy(pb, &uLog, 4);
    pb += 4;
    *pb++ = 0xB8;
    memcpy(pb, &uTarget, 4);
    pb += 4;
    *pb++ = 0xFF;
    *pb++ = 0xD0;
    *pb++ = 0x83;
    *pb++ = 0xC4;
    *pb++ = 0x04;
    *pb++ = 0xC3;
    DWORD fOld = 0;
    if (!::VirtualProtect(pbStub, kcbBoundStub, PAGE_EXECUTE_READ, &fOld)) {
        ::VirtualFree(pbStub, 0, MEM_RELEASE);
        return nullptr;
    }
    ::FlushInstructionCache(::GetCurrentProcess(), pbStub, kcbBoundStub);
    return reinterpret_cast<PFNLOGBOUNDPRINT>(pbStub);
#else
#error "the bound print stub is written for 32-bit x86"
#endif
}

void rtLogNativeBoundPrintFree(PFNLOGBOUNDPRINT pfnEntry)
{
    if (pfnEntry)
        ::VirtualFree(reinterpret_cast<void *>(pfnEntry), 0, MEM_RELEASE);
}

void rtLogNativeDebugOutput(const char *pszText)
{
    ::OutputDebugStringA(pszText);
}

uint32_t rtLogNativeProcessId(void)
{
    return ::GetCurrentProcessId();
}

void rtLogNativeSleepMs(uint32_t cMillies)
{
    ::Sleep(cMillies);
}

const RTUTF16 *rtLogNativeCommandLine(void)
{
    return ::GetCommandLineW();
}

int RTProcParentId(uint32_t idProcess, uint32_t *pidParent)
{
    if (!RT_VALID_PTR(pidParent))
        return ERR_BAD_POINTER;
    HANDLE hProcess = ::GetCurrentProcess();
    bool fClose = false;
    if (idProcess != ::GetCurrentProcessId()) {
        static const ACCESS_MASK kafAccess[] = {PROCESS_QUERY_LIMITED_INFORMATION,
                                                PROCESS_QUERY_INFORMATION};
        OBJECT_ATTRIBUTES ObjAttr;
        InitializeObjectAttributes(&ObjAttr, nullptr, 0, nullptr, nullptr);
        CLIENT_ID ClientId = {};
        ClientId.UniqueProcess = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(idProcess));
        NTSTATUS rcNt = STATUS_UNSUCCESSFUL;
        for (ACCESS_MASK fAccess : kafAccess) {
            rcNt = NtOpenProcess(&hProcess, fAccess, &ObjAttr, &ClientId);
            if (NT_SUCCESS(rcNt))
                break;
        }
        if (!NT_SUCCESS(rcNt))
            return RTErrConvertFromNtStatus(rcNt);
        fClose = true;
    }
    PROCESS_BASIC_INFORMATION Info = {};
    ULONG cbRet = 0;
    NTSTATUS rcNt =
        NtQueryInformationProcess(hProcess, ProcessBasicInformation, &Info, sizeof(Info), &cbRet);
    if (fClose)
        NtClose(hProcess);
    if (!NT_SUCCESS(rcNt))
        return RTErrConvertFromNtStatus(rcNt);
    *pidParent = static_cast<uint32_t>(Info.InheritedFromUniqueProcessId);
    return SUCCESS;
}
