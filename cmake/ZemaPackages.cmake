# Small test packages built from sources kept in tests/packages, in both builds.
#
#   zema_add_msi(NAME <name> WXS <file.wxs> [SOURCES <files...>] [DEFINES <var=value>...]
#                [ARCH x86|x64] [LANGUAGES <id,id...>])
#       builds <name>.msi with wixl; SOURCES are the files the .wxs names (its File Source
#       paths are relative to the .wxs), so editing them rebuilds the package. LANGUAGES sets
#       the languages of the summary's Template afterwards with msibuild (wixl writes one).
#   zema_add_cab(NAME <name> FILES <files...>)
#       builds <name>.cab with gcab; each file is stored under its base name, which for a
#       package's external cabinet must be the File table key (the File element's Id).
#
# Both write into ${ZEMA_PACKAGE_DIR} (build/<preset>/packages), set ZEMA_PACKAGE_<name> in the
# caller's scope to the output's path, and make the target zema-package-<name>, which the
# umbrella target zema-packages depends on. A test that uses a package depends on its target.

find_program(ZEMA_WIXL wixl REQUIRED)
find_program(ZEMA_GCAB gcab REQUIRED)
find_program(ZEMA_MSIBUILD msibuild REQUIRED)
set(ZEMA_PACKAGE_DIR ${CMAKE_BINARY_DIR}/packages CACHE PATH "Test packages built by wixl/gcab")
file(MAKE_DIRECTORY ${ZEMA_PACKAGE_DIR})
if(NOT TARGET zema-packages)
    add_custom_target(zema-packages)
endif()

# The paths of ARGN made absolute against base, into out_var.
function(_zema_absolute_paths out_var base)
    set(paths)
    foreach(p IN LISTS ARGN)
        cmake_path(ABSOLUTE_PATH p BASE_DIRECTORY ${base})
        list(APPEND paths ${p})
    endforeach()
    set(${out_var} ${paths} PARENT_SCOPE)
endfunction()

# A macro, so that ZEMA_PACKAGE_<name> lands in the scope of the caller of zema_add_msi/_cab.
macro(_zema_package_target name out)
    add_custom_target(zema-package-${name} DEPENDS ${out})
    add_dependencies(zema-packages zema-package-${name})
    set(ZEMA_PACKAGE_${name} ${out} PARENT_SCOPE)
endmacro()

function(zema_add_msi)
    cmake_parse_arguments(P "" "NAME;WXS;ARCH;LANGUAGES" "SOURCES;DEFINES" ${ARGN})
    if(NOT P_NAME OR NOT P_WXS)
        message(FATAL_ERROR "zema_add_msi: NAME and WXS are required")
    endif()
    cmake_path(ABSOLUTE_PATH P_WXS BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    cmake_path(GET P_WXS PARENT_PATH wxs_dir)
    set(out ${ZEMA_PACKAGE_DIR}/${P_NAME}.msi)
    set(args)
    foreach(def IN LISTS P_DEFINES)
        list(APPEND args -D ${def})
    endforeach()
    if(P_ARCH)
        list(APPEND args -a ${P_ARCH})
    endif()
    _zema_absolute_paths(deps ${wxs_dir} ${P_SOURCES})
    set(template_cmd)
    if(P_LANGUAGES)
        set(platform Intel)
        if(P_ARCH STREQUAL "x64")
            set(platform x64)
        endif()
        # "platform;languages": the ';' would split the command's argument.
        set(template_cmd COMMAND ${ZEMA_MSIBUILD} ${out} -s ${P_NAME} Tolvane
                                 "${platform}$<SEMICOLON>${P_LANGUAGES}")
    endif()
    add_custom_command(OUTPUT ${out}
        COMMAND ${ZEMA_WIXL} ${args} -o ${out} ${P_WXS}
        ${template_cmd}
        DEPENDS ${P_WXS} ${deps}
        WORKING_DIRECTORY ${wxs_dir}
        COMMENT "Building test package ${P_NAME}.msi"
        VERBATIM)
    _zema_package_target(${P_NAME} ${out})
endfunction()

function(zema_add_cab)
    cmake_parse_arguments(P "" "NAME" "FILES" ${ARGN})
    if(NOT P_NAME OR NOT P_FILES)
        message(FATAL_ERROR "zema_add_cab: NAME and FILES are required")
    endif()
    _zema_absolute_paths(files ${CMAKE_CURRENT_SOURCE_DIR} ${P_FILES})
    set(out ${ZEMA_PACKAGE_DIR}/${P_NAME}.cab)
    # A fresh cabinet every time: nothing of an earlier build's cabinet survives in it.
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${out}
        COMMAND ${ZEMA_GCAB} -c -n ${out} ${files}
        DEPENDS ${files}
        COMMENT "Building test cabinet ${P_NAME}.cab"
        VERBATIM)
    _zema_package_target(${P_NAME} ${out})
endfunction()
