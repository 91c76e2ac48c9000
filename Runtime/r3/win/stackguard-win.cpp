// Runtime/r3/win/stackguard-win.cpp: the stack protector's guard (the value every function built
// with -fstack-protector-strong keeps in its frame and checks before it returns), seeded from a
// random generator before the program's first protected function runs, and the failed check's end
// of the process; Win32 back end.
//
// The compiler's own support library would bring a guard seeded in a constructor through
// advapi32's old CryptoAPI (a load-time import) and a failure path that opens the console. This
// object is what every protected function refers to, so any image with protected code links it,
// its seeding entry in the C library's initialiser table included.
//
// When the guard is seeded: the C library's start-up code calls the initialisers of the .CRT$XI
// table before any C++ constructor, before main and WinMain and before any thread of the program
// exists. None of the code on the stack then is protected: the C library's start-up code is not
// built with the protector, and the seeding function below is marked so. Every protected function
// therefore stores the seeded guard on entry and compares against the same value when it
// returns. Seeding any later (in the runtime's initialisation, say) would fail the check of
// WinMain, which is protected and running then.
//
// Where the value comes from: the processor's generator (RDRAND) where there is one, which costs
// nothing at start-up; else the system's, RtlGenRandom, whose library (advapi32) costs about 2 ms
// of start-up under Wine to load; else a mix of clocks and ids. The system's generator cannot be
// reached through the runtime's own loader: that needs the runtime's bootstrap, which runs inside
// WinMain. The library is taken from the system directory by its full path, as that loader would.
#include "internal/stackguard-win.h"
#include "internal/win.h"

#include <cpuid.h>

namespace {

/** The guard until seeded: the value the Windows loader replaces with a random one in an image
 *  whose load configuration names its security cookie. */
constexpr uintptr_t kuStackGuardUnseeded = 0xBB40E64Eu;

} // namespace

extern "C" {

uintptr_t __stack_chk_guard = kuStackGuardUnseeded;

[[noreturn]] void __stack_chk_fail(void);

} // extern "C"

namespace {

/** RtlGenRandom, which advapi32 exports as SystemFunction036 (ntsecapi.h). */
typedef BOOLEAN WINAPI FNRTLGENRANDOM(PVOID pvBuffer, ULONG cbBuffer);

constexpr wchar_t kwszRandomLibrary[] = L"\\advapi32.dll";

/** Tries of RDRAND: it fails only while the generator reseeds, which takes far fewer. */
constexpr int kcRdRandTries = 10;

} // namespace

// All zeros and all ones are refused: some processors' faulty generators return them after a
// resume.
__attribute__((no_stack_protector, target("rdrnd"))) bool
rtStackGuardFromProcessor(uintptr_t *puValue)
{
    unsigned uEax, uEbx, uEcx, uEdx;
    if (!__get_cpuid(1, &uEax, &uEbx, &uEcx, &uEdx) || !(uEcx & bit_RDRND))
        return false;
    for (int i = 0; i < kcRdRandTries; i++) {
        unsigned uValue;
        if (__builtin_ia32_rdrand32_step(&uValue) && uValue != 0 && uValue != ~0u) {
            *puValue = uValue;
            return true;
        }
    }
    return false;
}

__attribute__((no_stack_protector)) bool rtStackGuardFromSystem(uintptr_t *puValue)
{
    WCHAR wszPath[MAX_PATH + RT_ELEMENTS(kwszRandomLibrary)];
    UINT const cwcDir = GetSystemDirectoryW(wszPath, MAX_PATH);
    if (cwcDir == 0 || cwcDir >= MAX_PATH)
        return false;
    for (size_t i = 0; i < RT_ELEMENTS(kwszRandomLibrary); i++)
        wszPath[cwcDir + i] = kwszRandomLibrary[i];
    // A full path: no other copy of the library is ever considered. Its own dependencies are
    // known system libraries. It stays loaded: the installer needs it later anyway.
    HMODULE hMod = LoadLibraryExW(wszPath, nullptr, 0);
    if (!hMod)
        return false;
    auto *pfnGenRandom = reinterpret_cast<FNRTLGENRANDOM *>(
        reinterpret_cast<void *>(GetProcAddress(hMod, "SystemFunction036")));
    return pfnGenRandom && pfnGenRandom(puValue, sizeof(*puValue));
}

__attribute__((no_stack_protector)) uintptr_t rtStackGuardFromState(void)
{
    LARGE_INTEGER Counter;
    QueryPerformanceCounter(&Counter);
    FILETIME Now;
    GetSystemTimeAsFileTime(&Now);
    uint64_t u = (uint64_t)Counter.QuadPart ^ ((uint64_t)Now.dwHighDateTime << 32)
                 ^ Now.dwLowDateTime ^ ((uint64_t)GetCurrentProcessId() << 40)
                 ^ ((uint64_t)GetCurrentThreadId() << 20) ^ GetTickCount()
                 ^ (uint64_t)(uintptr_t)&Counter;
    u ^= u >> 33; // a 64-bit finalising mix: every input bit reaches every output bit
    u *= 0xFF51AFD7ED558CCDull;
    u ^= u >> 33;
    u *= 0xC4CEB9FE1A85EC53ull;
    u ^= u >> 33;
    return (uintptr_t)u;
}

namespace {

__attribute__((no_stack_protector)) int __cdecl rtStackGuardSeed(void)
{
    // No other thread exists yet: plain accesses.
    uintptr_t uGuard = __stack_chk_guard;
    // A value the Windows loader already put there is random: it stays.
    if (uGuard == kuStackGuardUnseeded) {
        if (!rtStackGuardFromProcessor(&uGuard) && !rtStackGuardFromSystem(&uGuard))
            uGuard = rtStackGuardFromState();
        if (uGuard == kuStackGuardUnseeded || uGuard == 0)
            uGuard = ~uGuard;
        __stack_chk_guard = uGuard;
    }
    return 0;
}

/** The entry in the C library's initialiser table (__xi_a to __xi_z, called in name order; the
 *  library's own entry is .CRT$XIAA). The linker keeps the table's sections. */
__attribute__((section(".CRT$XIB"),
               used)) int(__cdecl *g_pfnRtStackGuardSeed)(void) = rtStackGuardSeed;

} // namespace

void __stack_chk_fail(void)
{
    // The frame that failed its check is damaged: nothing may run on it, neither an exception
    // handler nor the crash report, which would walk it. A fast fail ends the process at once
    // (Windows 8 and later); before that, the same status through TerminateProcess.
    if (IsProcessorFeaturePresent(PF_FASTFAIL_AVAILABLE))
        __asm__ __volatile__("int $0x29" : : "c"(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE) : "memory");
    for (;;)
        TerminateProcess(GetCurrentProcess(), (UINT)STATUS_STACK_BUFFER_OVERRUN);
}
