# Cross build for 32-bit Windows with Debian's mingw-w64. The posix thread model of the same
# compiler is used because the tests need std::thread; everything is linked statically, so no
# mingw DLL is needed at run time.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ZEMA_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ZEMA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEMA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEMA_MINGW_PREFIX}-windres)
set(CMAKE_AR ${ZEMA_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZEMA_MINGW_PREFIX}-ranlib CACHE FILEPATH "")
set(ZEMA_OBJDUMP ${ZEMA_MINGW_PREFIX}-objdump)
set(ZEMA_NM ${ZEMA_MINGW_PREFIX}-nm)
set(ZEMA_OBJCOPY ${ZEMA_MINGW_PREFIX}-objcopy)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEMA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# mingw's default adds a dozen system libraries to every link; the product imports only what it
# names itself, so nothing is offered implicitly.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)

# Tests are Windows programs: ctest starts them through our Wine runner.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run")
