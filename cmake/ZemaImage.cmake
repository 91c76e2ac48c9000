# zema_installer_image(<target>): the image settings of the installer and of programs built like
# it: page-aligned sections (Wine maps the image instead of reading it whole), NO_SEH,
# large-address-aware, and the load configuration whose DependentLoadFlags keep the load-time
# imports' dependencies in the system directory, pointed at by a post-link step because GNU ld
# leaves that directory empty.
#
# In the release configuration (cmake/ZemaRelease.cmake) the image is stripped after linking;
# its debug information goes to <image>.debug beside it, which the image names in its debug
# link (section .gnu_debuglink, with the debug file's CRC), so addr2line and gdb find it. The
# load configuration step then reads the record's address from the debug file and sets the
# checksum of the stripped image.
function(zema_installer_image target)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/Installer/win/Stub/TolvStubLoadConfig.cpp)
    # Nothing refers to the record: named here, section garbage collection keeps it.
    # NO_SEH: no code of the image registers a frame-based exception handler (tools/check-pe
    # looks for one), so Windows may refuse any handler that claims to be in it. Large-address-
    # aware: on 64-bit Windows the 32-bit process gets 4 GiB of address space instead of 2,
    # which an image of a large payload needs beside itself.
    target_link_options(${target} PRIVATE -Wl,--file-alignment,4096
                                          -Wl,--undefined=__load_config_used -Wl,--no-seh
                                          -Wl,--large-address-aware)
    set(image $<TARGET_FILE:${target}>)
    if(ZEMA_RELEASE_STUB)
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${zema_release_script})
        # The debug link holds only the file name: run in the image's directory. objcopy writes
        # the time into both files unless SOURCE_DATE_EPOCH says otherwise; 0 is what the
        # linker's --no-insert-timestamp gives.
        set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${ZEMA_OBJCOPY})
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE_NAME:${target}>
                    $<TARGET_FILE_NAME:${target}>.debug
            COMMAND ${objcopy} --strip-all
                    --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
                    $<TARGET_FILE_NAME:${target}>
            COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/pe-load-config.py set
                    ${ZEMA_NM} $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
            WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
            COMMENT "Stripping $<TARGET_FILE_NAME:${target}> (debug file beside it)")
    else()
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/pe-load-config.py set
                    ${ZEMA_NM} ${image}
            COMMENT "Pointing $<TARGET_FILE_NAME:${target}> at its load configuration")
    endif()
endfunction()
