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
# DWARF 4: with link-time optimisation the code's compilation unit is named "<artificial>", and
# addr2line (binutils 2.40) then names that as the file of the unit's DWARF 5 line entries.
foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_RELEASE "${ZEMA_RELEASE_OPT} -gdwarf-4 -DNDEBUG")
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
set(zema_release_codegen -ffunction-sections -fno-asynchronous-unwind-tables
                         -ffile-prefix-map=${PROJECT_SOURCE_DIR}=/tolvstub
                         -ffile-prefix-map=${CMAKE_BINARY_DIR}=/tolvstub/build)
add_compile_options(${zema_release_codegen} $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)
add_link_options(-Wl,--gc-sections -Wl,--no-insert-timestamp)

# The linker's default script with the two small data sections folded into .data (8 KiB of file
# alignment less); see cmake/pe-data-script.py.
set(zema_release_script ${CMAKE_BINARY_DIR}/release-image.ld)
execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/pe-data-script.py
                        ${CMAKE_LINKER} ${zema_release_script}
                RESULT_VARIABLE zema_script_rc)
if(NOT zema_script_rc EQUAL 0)
    message(FATAL_ERROR "cmake/pe-data-script.py could not write the release linker script")
endif()
add_link_options(-Wl,-T,${zema_release_script})
# A changed generator writes the script anew, and every image links again with it
# (zema_installer_image() names the script as a link dependency).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/pe-data-script.py)

# Link-time optimisation: the whole image is compiled once more at the link, across units (about
# 16 KiB less code). The code generation flags above must be given to that compilation too, or
# it emits unwind tables again and writes the build directory into the debug file. One
# partition: with the default partitioning this compiler (mingw-w64 GCC 12) stops with an
# internal error in binds_to_current_def_p, and a single partition also keeps the output
# independent of how the work is split.
option(ZEMA_RELEASE_LTO "Link the release stub with link-time optimisation" ON)
if(ZEMA_RELEASE_LTO)
    add_compile_options(-flto -flto-partition=one)
    add_link_options(-flto -flto-partition=one ${zema_release_codegen}
                     $<$<LINK_LANGUAGE:CXX>:-fno-exceptions>)
endif()
