// Installer/win/Stub/TolvStubLean.cpp: two of the C++ library's failure paths, given here so the
// static library's versions stay out of the image. Neither code path throws anything the
// installer catches; what they print and how they end is the library's own.
//
// The library's std::__throw_system_error builds a std::system_error, which brings its error
// categories, both string implementations and their exception types (about 100 KiB); its default
// terminate handler brings the symbol demangler (about 50 KiB). The only system_error the
// installer can raise is a failed lock of a std::mutex, which nothing catches: the library would
// print the same two lines in its terminate handler and abort.
#include <exception>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <typeinfo>

#include <cxxabi.h>

namespace std {

void __throw_system_error(int iErr)
{
    fprintf(stderr,
            "terminate called after throwing an instance of 'std::system_error'\n"
            "  what():  %s\n",
            strerror(iErr));
    abort();
}

} // namespace std

namespace __gnu_cxx {

/** The library's message without the demangler: a type's name as the compiler spells it. */
void __verbose_terminate_handler()
{
    const std::type_info *pType = abi::__cxa_current_exception_type();
    if (pType) {
        const char *pszName = pType->name();
        fprintf(stderr, "terminate called after throwing an instance of '%s'\n",
                pszName + (*pszName == '*'));
    } else
        fputs("terminate called without an active exception\n", stderr);
    abort();
}

} // namespace __gnu_cxx
