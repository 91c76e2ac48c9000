// Runtime/r3/win/time-win.cpp: the monotonic clock from the interrupt time, the wall clock from the
// system time, and the time stamps' clock carried on the time-stamp counter; Win32 back end.
#include "internal/time.h"
#include "internal/win.h"

#include <atomic>

#include <cpuid.h>
#include <x86intrin.h>

namespace {

typedef ULONGLONG WINAPI FNRTLGETINTERRUPTTIMEPRECISE(PULONGLONG pu64PerformanceCounter);
typedef VOID WINAPI FNGETSYSTEMTIMEPRECISEASFILETIME(LPFILETIME pFileTime);

/** From 1601-01-01 (the system time's epoch) to 1970-01-01, in nanoseconds. */
constexpr uint64_t kcNs1601To1970 = (uint64_t)kcRtNtTicks1601To1970 * 100;

/** What the bootstrap recorded, if it has run. */
std::atomic<uint32_t> g_uWinVersionCode{0};
std::atomic<HMODULE> g_hModNtDll{nullptr};

/** The chosen source. A plain store: concurrent first calls reach the same choice. */
std::atomic<RTTIMEWINSOURCE> g_enmSource{RTTIMEWINSOURCE_NONE};
std::atomic<FNRTLGETINTERRUPTTIMEPRECISE *> g_pfnRtlGetInterruptTimePrecise{nullptr};

/** The interrupt time of the shared user data page: low part, high part, second high part. */
volatile ULONG *const g_pauSharedInterruptTime = reinterpret_cast<volatile ULONG *>(0x7FFE0008);

RTTIMEWINSOURCE rtTimeWinChooseSource()
{
    uint32_t const uVersion = g_uWinVersionCode.load(std::memory_order_relaxed);
    bool fNt31;
    if (uVersion != 0)
        fNt31 = uVersion <= 100;
    else {
        DWORD const dwVersion = GetVersion();
        fNt31 = LOBYTE(LOWORD(dwVersion)) == 3 && HIBYTE(LOWORD(dwVersion)) < 50;
    }
    if (fNt31)
        return RTTIMEWINSOURCE_TICK_COUNT;

    HMODULE hModNtDll = g_hModNtDll.load(std::memory_order_relaxed);
    if (!hModNtDll)
        hModNtDll = GetModuleHandleW(L"ntdll");
    if (hModNtDll) {
        auto *pfn = reinterpret_cast<FNRTLGETINTERRUPTTIMEPRECISE *>(
            reinterpret_cast<void *>(GetProcAddress(hModNtDll, "RtlGetInterruptTimePrecise")));
        if (pfn) {
            g_pfnRtlGetInterruptTimePrecise.store(pfn, std::memory_order_relaxed);
            return RTTIMEWINSOURCE_INTERRUPT_TIME;
        }
    }
    return RTTIMEWINSOURCE_SHARED_DATA;
}

} // namespace

void rtTimeWinSetBootstrapInfo(uint32_t uWinVersionCode, void *hModNtDll)
{
    g_uWinVersionCode.store(uWinVersionCode, std::memory_order_relaxed);
    g_hModNtDll.store(static_cast<HMODULE>(hModNtDll), std::memory_order_relaxed);
}

RTTIMEWINSOURCE rtTimeWinMonotonicSource(void)
{
    RTTIMEWINSOURCE enmSource = g_enmSource.load(std::memory_order_acquire);
    if (enmSource == RTTIMEWINSOURCE_NONE) {
        enmSource = rtTimeWinChooseSource();
        g_enmSource.store(enmSource, std::memory_order_release);
    }
    return enmSource;
}

uint64_t rtTimeWinReadSource(RTTIMEWINSOURCE enmSource)
{
    switch (enmSource) {
    case RTTIMEWINSOURCE_TICK_COUNT:
        return static_cast<uint64_t>(GetTickCount()) * 1000000;
    case RTTIMEWINSOURCE_INTERRUPT_TIME: {
        FNRTLGETINTERRUPTTIMEPRECISE *pfn =
            g_pfnRtlGetInterruptTimePrecise.load(std::memory_order_relaxed);
        if (pfn) {
            ULONGLONG u64PerfIgnored;
            return static_cast<uint64_t>(pfn(&u64PerfIgnored)) * 100;
        }
        break; // not present: the shared page below
    }
    default:
        break;
    }
    // The kernel updates the high part twice, around the low part; equal copies mean the
    // three were read from one update.
    ULONG uHigh, uLow;
    do {
        uHigh = g_pauSharedInterruptTime[1];
        uLow = g_pauSharedInterruptTime[0];
    } while (uHigh != g_pauSharedInterruptTime[2]);
    return ((static_cast<uint64_t>(uHigh) << 32) | uLow) * 100;
}

uint64_t RTTimeMonotonicNs(void)
{
    return rtTimeWinReadSource(rtTimeWinMonotonicSource());
}

RTTIMESPEC *RTTimeWallNow(RTTIMESPEC *pTime)
{
    FILETIME Ft;
    GetSystemTimeAsFileTime(&Ft);
    uint64_t const u64Ns =
        ((static_cast<uint64_t>(Ft.dwHighDateTime) << 32) | Ft.dwLowDateTime) * 100;
    pTime->i64Ns = static_cast<int64_t>(u64Ns - kcNs1601To1970);
    return pTime;
}

namespace {

/** How time stamps read the wall clock. */
enum WALLSTAMPSOURCE
{
    WALLSTAMP_NONE = 0, ///< not chosen yet
    WALLSTAMP_WALL_NOW, ///< RTTimeWallNow: no precise system time to carry a clock on
    WALLSTAMP_PRECISE,  ///< GetSystemTimePreciseAsFileTime, the counter is not invariant
    WALLSTAMP_DERIVED,  ///< carried forward on the time-stamp counter
};

std::atomic<WALLSTAMPSOURCE> g_enmWallStampSource{WALLSTAMP_NONE};
std::atomic<FNGETSYSTEMTIMEPRECISEASFILETIME *> g_pfnGetSystemTimePreciseAsFileTime{nullptr};

/** CPUID leaf 0x80000007, EDX bit 8: the time-stamp counter runs at one rate in every power
 *  state and on every processor. */
constexpr unsigned kfCpuidInvariantTsc = 1u << 8;

uint64_t readTsc()
{
    return __rdtsc();
}

int64_t readPreciseWallNs()
{
    FILETIME Ft;
    g_pfnGetSystemTimePreciseAsFileTime.load(std::memory_order_relaxed)(&Ft);
    uint64_t const u64Ns =
        ((static_cast<uint64_t>(Ft.dwHighDateTime) << 32) | Ft.dwLowDateTime) * 100;
    return static_cast<int64_t>(u64Ns - kcNs1601To1970);
}

RTTIMEDERIVEDCLOCK g_WallStampClock = {readTsc, readPreciseWallNs, {}, {}, {}, {}, {}, {}};

WALLSTAMPSOURCE chooseWallStampSource()
{
    // The precise system time is a system call under Wine, and the plain one is too coarse on
    // Windows to measure the counter's rate against.
    HMODULE const hModKernel32 = GetModuleHandleW(L"kernel32");
    auto *pfnPrecise =
        hModKernel32
            ? reinterpret_cast<FNGETSYSTEMTIMEPRECISEASFILETIME *>(reinterpret_cast<void *>(
                GetProcAddress(hModKernel32, "GetSystemTimePreciseAsFileTime")))
            : nullptr;
    if (!pfnPrecise)
        return WALLSTAMP_WALL_NOW;
    g_pfnGetSystemTimePreciseAsFileTime.store(pfnPrecise, std::memory_order_relaxed);
    unsigned uEax = 0, uEbx = 0, uEcx = 0, uEdx = 0;
    if (__get_cpuid(0x80000007, &uEax, &uEbx, &uEcx, &uEdx) && (uEdx & kfCpuidInvariantTsc))
        return WALLSTAMP_DERIVED;
    return WALLSTAMP_PRECISE;
}

} // namespace

RTTIMESPEC *rtTimeWallStamp(RTTIMESPEC *pTime)
{
    WALLSTAMPSOURCE enmSource = g_enmWallStampSource.load(std::memory_order_acquire);
    if (enmSource == WALLSTAMP_NONE) {
        enmSource = chooseWallStampSource();
        g_enmWallStampSource.store(enmSource, std::memory_order_release);
    }
    switch (enmSource) {
    case WALLSTAMP_DERIVED:
        pTime->i64Ns = rtTimeDerivedAt(&g_WallStampClock, readTsc());
        return pTime;
    case WALLSTAMP_PRECISE:
        pTime->i64Ns = readPreciseWallNs();
        return pTime;
    default:
        return RTTimeWallNow(pTime);
    }
}
