// Runtime/internal/win.h: the one include of the Windows headers for the whole runtime, with
// their configuration macros set once, and the NT calls the mingw-w64 headers do not declare.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif

#include <windows.h>
