# The release configuration (ZEMA_RELEASE_STUB, the `release` preset): the installer as it is
# shipped. Optimised for size, sections the program never reaches dropped at link time, no time
# stamp and no build path in the image or in its debug file, so the same commit built anywhere
# gives the same bytes. zema_installer_image() then strips each image and keeps its debug
# information in <image>.debug beside it, named by the image's debug link.
option(ZEMA_RELEASE_STUB "Build the release stub: optimised, stripped, debug file beside it" OFF)
if(NOT ZEMA_RELEASE_STUB)
    return()
endif()
if(NOT WIN32)
    message(FATAL_ERROR "The release stub is a Windows program (use the release preset)")
endif()

set(ZEMA_RELEASE_OPT -Os CACHE STRING "Optimisation of the release stub")
# -g: the debug file is made from the same link as the image, so its addresses are the image's.
foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_RELEASE "${ZEMA_RELEASE_OPT} -g -DNDEBUG")
endforeach()
# The source tree becomes /tolvstub, the build tree /tolvstub/build: in __FILE__ (assertion
# texts), in the debug information and in its compilation directory, so debuggers print
# /tolvstub/Installer/win/Stub/TolvStubDriver.cpp (gdb: set substitute-path /tolvstub <checkout>).
# The build tree is named last because it may lie inside the source tree, and the last matching
# map wins.
# Function sections let the linker drop what nothing calls. Not data sections: mingw's compiler
# then puts zero-filled variables in initialised sections, 106 KiB of zeros in the file. No code
# of the installer or the runtime throws or catches, so neither needs unwind tables (the debug
# file still gets frame information for debuggers).
add_compile_options(-ffunction-sections -fno-asynchronous-unwind-tables
                    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>
                    -ffile-prefix-map=${PROJECT_SOURCE_DIR}=/tolvstub
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}=/tolvstub/build)
add_link_options(-Wl,--gc-sections -Wl,--no-insert-timestamp)
