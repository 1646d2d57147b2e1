# What `make install` and `cpack -G DEB` put on a Linux system besides the program itself.
include(GNUInstallDirs)

# Debian wants man pages compressed; -n keeps the name and time out, so builds repeat byte for byte.
set(VINDRA_MANPAGE_GZ ${PROJECT_BINARY_DIR}/vindra.1.gz)
add_custom_command(OUTPUT ${VINDRA_MANPAGE_GZ}
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/docs/vindra.1 > ${VINDRA_MANPAGE_GZ}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/vindra.1
    VERBATIM)
add_custom_target(vindra_manpage ALL DEPENDS ${VINDRA_MANPAGE_GZ})
install(FILES ${VINDRA_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(VINDRA_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${VINDRA_CHANGELOG_GZ}
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${VINDRA_CHANGELOG_GZ}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
    VERBATIM)
add_custom_target(vindra_changelog ALL DEPENDS ${VINDRA_CHANGELOG_GZ})
install(FILES ${VINDRA_CHANGELOG_GZ} packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vindra)
# The two formats the man page points to, as written, so their links to each other still work.
install(FILES docs/json-listing.md docs/compare.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vindra)

set(VINDRA_COMPLETIONS ${PROJECT_SOURCE_DIR}/packaging/completions)
install(FILES ${VINDRA_COMPLETIONS}/vindra.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vindra)
install(FILES ${VINDRA_COMPLETIONS}/_vindra DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${VINDRA_COMPLETIONS}/vindra.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES packaging/se.vindra.Vindra.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vindra)
set(CPACK_PACKAGE_CONTACT "Vindra maintainers <maintainers@vindra.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "plain-text table of the files in a folder")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vindra walks a folder, orders the files that match a wildcard filter in
the collation of the locale and writes a plain-text table of them: each
file's path on the left, its size on the right, and two totals rows.
It has a Qt window in Swedish and English and a command line that needs
no display.")
# The libraries come from dpkg-shlibdeps; the window loads Qt's own Swedish texts at run time, and
# --checksum sha256 opens libcrypto.so.3 (libssl3), which the program does not link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, libssl3")
# Tab completion in bash needs the framework that loads completions/vindra.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# lintian finds no errors and no warnings (check-package.sh fails on either). It notes (I:)
# hardening-no-fortify-functions and hardening-no-bindnow, as the build keeps the project's own
# flags rather than Debian's, and binary-has-unneeded-section .comment, which CPack's strip leaves.
include(CPack)
