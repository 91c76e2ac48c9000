// Runtime/r3/win/syscalls-win.cpp: the system-call tables of the Windows back ends, filled with
// the real calls at compile time.
#include "internal/syscalls-win.h"

#define RT_SYSCALL_NATIVE(name) &::name,

// constinit: the tables are data, usable before any start-up code of ours has run.
constinit RTWINCALLS g_rtWinCalls = {RT_WIN_SYSCALLS(RT_SYSCALL_NATIVE)};
constinit RTNTCALLS g_rtNtCalls = {RT_NT_SYSCALLS(RT_SYSCALL_NATIVE)};
constinit const RTWINCALLS g_rtWinCallsNative = {RT_WIN_SYSCALLS(RT_SYSCALL_NATIVE)};
constinit const RTNTCALLS g_rtNtCallsNative = {RT_NT_SYSCALLS(RT_SYSCALL_NATIVE)};
