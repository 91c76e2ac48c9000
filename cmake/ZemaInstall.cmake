# cmake --install and cpack -G DEB of the native build: tolvpack in bin, the release stub and its
# debug file in share/tolvpack (where tolvpack looks for its default stub: ../share/tolvpack
# from its own directory), and the manual page. The release stub is a Windows program from the
# release preset's cross build; ZEMA_RELEASE_STUB_DIR says where that build put it
# (tools/package builds both and packs them).
if(ZEMA_TARGET_WINDOWS)
    return()
endif()

set(ZEMA_RELEASE_STUB_DIR ${PROJECT_SOURCE_DIR}/build/release/bin
    CACHE PATH "Where the release build's TolvStub.exe and TolvStub.exe.debug are")

# Man pages are installed compressed; -n keeps the time and name out, so the bytes stay the same.
set(man_page ${CMAKE_CURRENT_BINARY_DIR}/tolvpack.1.gz)
add_custom_command(OUTPUT ${man_page}
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/Installer/Packer/tolvpack.1 > ${man_page}
    DEPENDS ${PROJECT_SOURCE_DIR}/Installer/Packer/tolvpack.1
    COMMENT "Compressing the manual page")
# The changelog too, as the distribution's packages carry it (changelog.gz: a native package).
set(debian_dir ${PROJECT_SOURCE_DIR}/Installer/Packer/debian)
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
    COMMAND gzip -9nc ${debian_dir}/changelog > ${changelog}
    DEPENDS ${debian_dir}/changelog
    COMMENT "Compressing the changelog")
add_custom_target(tolvpack-man ALL DEPENDS ${man_page} ${changelog})

# The fixed names are the ones tolvpack's default-stub lookup knows.
install(TARGETS tolvpack RUNTIME DESTINATION bin)
install(FILES ${ZEMA_RELEASE_STUB_DIR}/TolvStub.exe ${ZEMA_RELEASE_STUB_DIR}/TolvStub.exe.debug
        DESTINATION share/tolvpack)
install(FILES ${man_page} DESTINATION share/man/man1)
install(FILES ${debian_dir}/copyright ${changelog} DESTINATION share/doc/tolvpack)
install(FILES ${debian_dir}/lintian-overrides DESTINATION share/lintian/overrides
        RENAME tolvpack)

set(CPACK_PACKAGE_NAME tolvpack)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tolvane)
set(CPACK_PACKAGE_CONTACT "Tolvane release engineering <release@tolvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Packs Tolvane installers for Windows from MSI and CAB files")
set(CPACK_PACKAGE_DESCRIPTION
    "tolvpack makes the Tolvane installer for Windows, TolvSetup.exe, from the
release stub it carries and the product's Windows Installer packages and
cabinets, on Linux, without a compiler, Windows or Wine. It reads what each
package says of itself, refuses installers that can only fail, and lists and
checks installers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The C and C++ libraries tolvpack links, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
