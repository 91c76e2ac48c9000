# zema_installer_image(<target>): the image settings of the installer and of programs built like
# it: page-aligned sections (Wine maps the image instead of reading it whole), and the load
# configuration whose DependentLoadFlags keep the load-time imports' dependencies in the system
# directory, pointed at by a post-link step because GNU ld leaves that directory empty.
function(zema_installer_image target)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/Installer/win/Stub/TolvStubLoadConfig.cpp)
    target_link_options(${target} PRIVATE -Wl,--file-alignment,4096)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/pe-load-config.py set
                ${ZEMA_NM} $<TARGET_FILE:${target}>
        COMMENT "Pointing $<TARGET_FILE_NAME:${target}> at its load configuration")
endfunction()
