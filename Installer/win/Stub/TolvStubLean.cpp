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
#include <exception>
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
