// Installer/win/Stub/TolvStubLean.cpp: two of the C++ library's failure paths, given here so the
// static library's versions stay out of the image. Neither code path throws anything the
// installer catches; what they print and how they end is the library's own.
//
// The library's std::__throw_system_error builds a std::system_error, which brings its error
// categories, both string implementations and their exception types (about 100 KiB); its default
// terminate handler brings the symbol demangler (about 50 KiB). The only system_error the
// installer could raise is a failed lock of a std::mutex, which nothing catches: the library would
// print the same two lines in its terminate handler and abort.
//
// Both print with fputs only: a printf of the C library would bring its whole formatter (about
// 20 KiB) into an image that formats everything else with the runtime.
//
// The guard of a function-local static with a constructor (the compiler calls
// __cxa_guard_acquire before the first initialisation and __cxa_guard_release after it) is given
// here too: the library's guard reports a recursive initialisation by throwing, which brings its
// whole exception support, the unwinder and the posix thread library (about 140 KiB).
#include <windows.h>

#include <atomic>
#include <exception>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <typeinfo>

#include <cxxabi.h>

namespace std {

void __throw_system_error(int iErr)
{
    fputs("terminate called after throwing an instance of 'std::system_error'\n"
          "  what():  ",
          stderr);
    fputs(strerror(iErr), stderr);
    fputs("\n", stderr);
    abort();
}

} // namespace std

namespace __cxxabiv1 {

namespace {

/** The 64-bit guard as the compiler lays it out: its first byte is non-zero once the object is
 *  initialised (the compiler's own fast path reads only that byte); the word at offset 4 holds
 *  the id of the thread that initialises it meanwhile, 0 when none does. */
std::atomic_ref<uint8_t> guardDone(__guard *pGuard)
{
    return std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t *>(pGuard));
}

std::atomic_ref<uint32_t> guardOwner(__guard *pGuard)
{
    return std::atomic_ref<uint32_t>(reinterpret_cast<uint32_t *>(pGuard)[1]);
}

} // namespace

extern "C" int __cxa_guard_acquire(__guard *pGuard)
{
    uint32_t const idSelf = GetCurrentThreadId();
    for (;;) {
        if (guardDone(pGuard).load(std::memory_order_acquire))
            return 0;
        uint32_t idOwner = 0;
        if (guardOwner(pGuard).compare_exchange_strong(idOwner, idSelf,
                                                       std::memory_order_acquire)) {
            // Another thread may have finished between the two looks.
            if (!guardDone(pGuard).load(std::memory_order_acquire))
                return 1;
            guardOwner(pGuard).store(0, std::memory_order_release);
            return 0;
        }
        if (idOwner == idSelf) {
            // The initialiser reached its own object again: the library would throw this and
            // end in its terminate handler, with the same two lines.
            fputs("terminate called after throwing an instance of "
                  "'__gnu_cxx::recursive_init_error'\n"
                  "  what():  std::exception\n",
                  stderr);
            abort();
        }
        // Initialisers are short (records and tables): waiting by yielding is enough.
        Sleep(0);
    }
}

extern "C" void __cxa_guard_release(__guard *pGuard) noexcept
{
    guardDone(pGuard).store(1, std::memory_order_release);
    guardOwner(pGuard).store(0, std::memory_order_release);
}

extern "C" void __cxa_guard_abort(__guard *pGuard) noexcept
{
    guardOwner(pGuard).store(0, std::memory_order_release);
}

} // namespace __cxxabiv1

// An image built without exceptions (the release stub) has no exception in flight for the handler
// to name, and no code that installs it: there, asking for the current exception would only bring
// the library's per-thread exception state and, with it, the posix thread library (about 31 KiB).
#if __cpp_exceptions
namespace __gnu_cxx {

/** The library's message without the demangler: a type's name as the compiler spells it. */
void __verbose_terminate_handler()
{
    const std::type_info *pType = abi::__cxa_current_exception_type();
    if (pType) {
        const char *pszName = pType->name();
        fputs("terminate called after throwing an instance of '", stderr);
        fputs(pszName + (*pszName == '*'), stderr);
        fputs("'\n", stderr);
    } else
        fputs("terminate called without an active exception\n", stderr);
    abort();
}

} // namespace __gnu_cxx
#endif
