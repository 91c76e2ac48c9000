// Installer/win/Stub/TolvStubLoadConfig.cpp: the image's load configuration. Its one setting:
// the load-time imports' own dependencies come from the system directory only, on Windows
// versions that read it. The linker does not point the image at the record; the build's
// post-link step (cmake/pe-load-config.py) does.
#include <windows.h>

/** DependentLoadFlags: LOAD_LIBRARY_SEARCH_SYSTEM32. */
constexpr WORD g_fDependentLoadSystem32 = 0x800;

// The headers still call DependentLoadFlags "Reserved1", the WORD after CSDVersion.
extern "C" __attribute__((used)) const IMAGE_LOAD_CONFIG_DIRECTORY32 _load_config_used = {
    sizeof(IMAGE_LOAD_CONFIG_DIRECTORY32), // Size
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,                        // CSDVersion
    g_fDependentLoadSystem32, // Reserved1, that is DependentLoadFlags
    0,
    0,
    0,
    0,
};
