// Runtime/r3/win/thread-win.cpp: the registry's native side on Windows: the record in a TLS
// slot, the thread id, and naming the thread for a debugger and for SetThreadDescription.
// Win32 back end.
#include "internal/win.h"
#include "internal/thread.h"
#include "internal/syscalls-win.h"
#include <zema/utf8.h>

#include <atomic>

typedef HRESULT(WINAPI *PFNSETTHREADDESCRIPTION)(HANDLE hThread, PCWSTR pwszDescription);

DWORD g_iThreadTls = TLS_OUT_OF_INDEXES;
/** SetThreadDescription from kernel32; null before Windows 10 1607. */
PFNSETTHREADDESCRIPTION g_pfnThreadDescriptionSetter = nullptr;

namespace {

/** The exception code debuggers take as "name this thread", with the record they read. */
const DWORD kuThreadNameException = 0x406D1388;

LONG CALLBACK rtThreadWinNameFilter(PEXCEPTION_POINTERS pXcpt)
{
    if (pXcpt->ExceptionRecord->ExceptionCode == kuThreadNameException)
        return EXCEPTION_CONTINUE_EXECUTION;
    return EXCEPTION_CONTINUE_SEARCH;
}

/** Tells an attached debugger the name. The exception is continued by our own filter when the
 *  debugger passes it on, which stands in for a guarded region (mingw's compiler has none). */
void rtThreadWinNameForDebugger(RTTHREADINT *pThread)
{
    if (!IsDebuggerPresent())
        return;
    ULONG_PTR auArgs[4] = {0x1000, (ULONG_PTR)pThread->achName, GetCurrentThreadId(), 0};
    PVOID pvFilter = AddVectoredExceptionHandler(1, rtThreadWinNameFilter);
    RaiseException(kuThreadNameException, 0, RT_ELEMENTS(auArgs), auArgs);
    if (pvFilter)
        RemoveVectoredExceptionHandler(pvFilter);
}

/** Gives the thread its description. The name is UTF-8 cut at a character boundary; a name
 *  that does not convert leaves the thread without one, as naming is only an aid. */
void rtThreadWinSetDescription(RTTHREADINT *pThread)
{
    PFNSETTHREADDESCRIPTION pfn =
        std::atomic_ref(g_pfnThreadDescriptionSetter).load(std::memory_order_acquire);
    if (!pfn)
        return;
    RTUTF16 *pwszName = nullptr;
    if (RT_SUCCESS(RTStrToUtf16(pThread->achName, &pwszName, "Runtime/r3/win/thread-win"))) {
        pfn(GetCurrentThread(), pwszName);
        RTUtf16Free(pwszName);
    }
}

} // namespace

RTNATIVETHREAD RTThreadNativeSelf(void)
{
    // What GetCurrentThreadId returns, read from the thread's environment block (ClientId's
    // thread half) without the call into kernel32: every lock entry and log line asks.
#if defined(__i386__)
    uint32_t idSelf;
    __asm__("movl %%fs:0x24, %0" : "=r"(idSelf));
    return idSelf;
#elif defined(__x86_64__)
    uint64_t idSelf;
    __asm__("movq %%gs:0x48, %0" : "=r"(idSelf));
    return static_cast<RTNATIVETHREAD>(idSelf);
#else
    return GetCurrentThreadId();
#endif
}

void RTThreadSleep(uint32_t cMillies)
{
    g_rtWinCalls.Sleep(cMillies);
}

void rtThreadNativeYield(void)
{
    // Not through the call table: tests record RTThreadSleep's pauses there, and a poll is none.
    // Sleep(0) as the C++ library's yield did, so the lock figures measured with it still hold.
    ::Sleep(0);
}

int rtThreadNativeInit(void)
{
    if (std::atomic_ref(g_iThreadTls).load(std::memory_order_acquire) == TLS_OUT_OF_INDEXES) {
        DWORD iTls = TlsAlloc();
        if (iTls == TLS_OUT_OF_INDEXES)
            return ERR_NO_THREAD_SLOT;
        DWORD iExpected = TLS_OUT_OF_INDEXES;
        if (!std::atomic_ref(g_iThreadTls)
                 .compare_exchange_strong(iExpected, iTls, std::memory_order_acq_rel,
                                          std::memory_order_acquire))
            TlsFree(iTls); // another thread set the registry up meanwhile
    }
    HMODULE hKernel32 = GetModuleHandleW(L"kernel32.dll");
    if (hKernel32) {
        auto pfn = reinterpret_cast<PFNSETTHREADDESCRIPTION>(
            reinterpret_cast<void (*)(void)>(GetProcAddress(hKernel32, "SetThreadDescription")));
        std::atomic_ref(g_pfnThreadDescriptionSetter).store(pfn, std::memory_order_release);
    }
    return SUCCESS;
}

int rtThreadNativeAdopt(RTTHREADINT *pThread)
{
    DWORD iTls = std::atomic_ref(g_iThreadTls).load(std::memory_order_acquire);
    if (iTls == TLS_OUT_OF_INDEXES || !TlsSetValue(iTls, pThread))
        return ERR_THREAD_SLOT_SET_FAILED;
    rtThreadWinNameForDebugger(pThread);
    rtThreadWinSetDescription(pThread);
    return SUCCESS;
}

RTTHREADINT *rtThreadNativeGetCurrent(void)
{
    DWORD iTls = std::atomic_ref(g_iThreadTls).load(std::memory_order_acquire);
    if (iTls == TLS_OUT_OF_INDEXES)
        return nullptr;
    // TlsGetValue clears the last error on success; the callers' error state is not ours to touch.
    DWORD uSavedError = GetLastError();
    auto *pThread = static_cast<RTTHREADINT *>(TlsGetValue(iTls));
    SetLastError(uSavedError);
    return pThread;
}

void rtThreadNativeDestroy(RTTHREADINT *pThread)
{
    DWORD iTls = std::atomic_ref(g_iThreadTls).load(std::memory_order_acquire);
    if (iTls != TLS_OUT_OF_INDEXES && TlsGetValue(iTls) == pThread)
        TlsSetValue(iTls, nullptr);
    if (pThread->hNative != NIL_RTNATIVETHREADHANDLE) {
        CloseHandle((HANDLE)pThread->hNative);
        pThread->hNative = NIL_RTNATIVETHREADHANDLE;
    }
}
