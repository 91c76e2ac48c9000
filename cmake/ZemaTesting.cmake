# Test helpers. zema_add_gtest() makes one GoogleTest program; in the host build ctest sees each
# test case, in the win32 build the program runs once under Wine through tools/wine-run.
#
#   zema_add_gtest(NAME <name> SOURCES <files...> [LIBS <libs...>]
#                  [WINE_ARCH win64|win32] [WINE_TIMEOUT <seconds>] [WINE_DISPLAY])
#
# WINE_ARCH picks the prefix: win64 (default) gives a 32-bit test a 64-bit host, win32 a 32-bit
# one. WINE_DISPLAY runs the test under a private Xvfb display (message boxes need one).

include(GoogleTest)

if(NOT TARGET gtest)
    set(ZEMA_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest)")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(${ZEMA_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

set(ZEMA_WINE_STATE ${CMAKE_BINARY_DIR}/wine CACHE PATH "Wine prefixes of the test runs")

function(zema_add_gtest)
    cmake_parse_arguments(T "WINE_DISPLAY" "NAME;WINE_ARCH;WINE_TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    if(ZEMA_TARGET_WINDOWS)
        target_sources(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/gtest-watcher-win.cpp)
    endif()
    target_link_libraries(${T_NAME} PRIVATE zema GTest::gtest_main GTest::gmock ${T_LIBS})
    target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/Runtime)
    add_dependencies(${T_NAME} zema-generated)
    if(ZEMA_TARGET_WINDOWS)
        if(NOT T_WINE_ARCH)
            set(T_WINE_ARCH win64)
        endif()
        if(NOT T_WINE_TIMEOUT)
            set(T_WINE_TIMEOUT 180)
        endif()
        set(env ZEMA_WINE_STATE=${ZEMA_WINE_STATE} ZEMA_WINE_ARCH=${T_WINE_ARCH}
                ZEMA_WINE_TIMEOUT=${T_WINE_TIMEOUT})
        if(T_WINE_DISPLAY)
            list(APPEND env ZEMA_WINE_DISPLAY=1)
        endif()
        add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_color=no)
        math(EXPR ctest_timeout "${T_WINE_TIMEOUT} + 120")
        set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${ctest_timeout}
                                                  LABELS "wine;${T_WINE_ARCH}")
    else()
        gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60)
    endif()
endfunction()

# The packer the tests run at test time, a native program in both builds:
#   ZEMA_TOLVPACK   its path
#   zema-tolvpack   the target to depend on
# The host build has it as its own target. The win32 build configures this same source tree
# once more with the native compiler (Release, no tests) in build/win32/native and builds only
# tolvpack there; the cross-built tolvpack.exe is a different program, for Windows users. That
# tree is configured like the package preset, with the release stub of build/win32/release, so
# tools/package makes the Debian package there from the packer the tests ran.
if(NOT TARGET zema-tolvpack)
    if(ZEMA_TARGET_WINDOWS)
        include(ExternalProject)
        set(ZEMA_TOLVPACK_NATIVE_DIR ${CMAKE_BINARY_DIR}/native)
        set(ZEMA_TOLVPACK ${ZEMA_TOLVPACK_NATIVE_DIR}/bin/tolvpack)
        ExternalProject_Add(zema-tolvpack
            SOURCE_DIR ${PROJECT_SOURCE_DIR}
            BINARY_DIR ${ZEMA_TOLVPACK_NATIVE_DIR}
            CMAKE_GENERATOR Ninja
            CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
                       -DZEMA_BUILD_TESTS=OFF
                       -DZEMA_RELEASE_STUB_DIR=${CMAKE_BINARY_DIR}/release/bin
            BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target tolvpack -j4
            BUILD_BYPRODUCTS ${ZEMA_TOLVPACK}
            INSTALL_COMMAND ""
            # The sources are this tree: let the inner build decide what is out of date.
            BUILD_ALWAYS ON)
    else()
        set(ZEMA_TOLVPACK ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/tolvpack)
        add_custom_target(zema-tolvpack DEPENDS tolvpack)
    endif()
endif()
