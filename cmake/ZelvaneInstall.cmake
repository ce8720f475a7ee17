# Installing the Linux zlvconvert: `cmake --install` (every path relative to
# the prefix) and the Debian package made by CPack from the same rules.
#   bin/zlvconvert
#   share/man/man1/zlvconvert.1.gz              written from --help (packaging/man_page.sh)
#   share/bash-completion/completions/zlvconvert
#   share/doc/zlvconvert/                       copyright, changelog, html/ (the help pages)
#   lib/cmake/Zelvane/                          find_package(Zelvane): Zelvane::zlvconvert, zelvane_add_pictures
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_build ${PROJECT_BINARY_DIR}/packaging)
set(ZELVANE_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/zlvconvert)
set(ZELVANE_INSTALL_CMAKE_DIR lib/cmake/Zelvane)

install(TARGETS zlvconvert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian wants manual pages and changelogs compressed, without a time stamp.
find_program(ZELVANE_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${packaging_build}/zlvconvert.1 ${packaging_build}/zlvconvert.1.gz
  COMMAND sh ${packaging}/man_page.sh $<TARGET_FILE:zlvconvert> ${packaging}/zlvconvert.1.in
          ${packaging_build}/zlvconvert.1
  COMMAND ${ZELVANE_GZIP} -9nkf ${packaging_build}/zlvconvert.1
  DEPENDS zlvconvert ${packaging}/man_page.sh ${packaging}/zlvconvert.1.in
  COMMENT "Writing the manual page zlvconvert.1 from zlvconvert --help"
  VERBATIM)
add_custom_command(
  OUTPUT ${packaging_build}/changelog.gz
  COMMAND ${ZELVANE_GZIP} -9nc ${packaging}/changelog > ${packaging_build}/changelog.gz
  DEPENDS ${packaging}/changelog
  VERBATIM)
add_custom_target(zlvconvert_manual ALL DEPENDS ${packaging_build}/zlvconvert.1.gz ${packaging_build}/changelog.gz)

install(FILES ${packaging_build}/zlvconvert.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging}/zlvconvert.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zlvconvert)
install(FILES ${packaging}/copyright ${packaging_build}/changelog.gz DESTINATION ${ZELVANE_INSTALL_DOC_DIR})
# The help pages: help/CMakeLists.txt lists them.
install(FILES ${ZELVANE_HELP_PAGE_FILES} DESTINATION ${ZELVANE_INSTALL_DOC_DIR}/html)

# The CMake package finds the program from its own place, so the installed
# tree can be moved.
file(RELATIVE_PATH ZELVANE_CONFIG_TO_PREFIX /prefix/${ZELVANE_INSTALL_CMAKE_DIR} /prefix)
configure_file(${packaging}/ZelvaneConfig.cmake.in ${packaging_build}/ZelvaneConfig.cmake @ONLY)
# A program, not a library: any architecture may use it (an ARM firmware build too).
write_basic_package_version_file(${packaging_build}/ZelvaneConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${packaging_build}/ZelvaneConfig.cmake ${packaging_build}/ZelvaneConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/ZelvanePictures.cmake
        DESTINATION ${ZELVANE_INSTALL_CMAKE_DIR})

# cpack -G DEB in the build folder (or `cmake --build build/native --target package`).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zlvconvert)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zelvane Photo Importer developers")
set(CPACK_PACKAGE_CONTACT "Zelvane Photo Importer developers <zelvane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert pictures to bitmap data for 130x130 LCD panels")
# The summary is the synopsis line; this is the text below it.
set(CPACK_PACKAGE_DESCRIPTION "zlvconvert turns BMP, JPEG, PNG, GIF and TIFF pictures into .zlv files
(a 3-byte header and 12-bit-colour rows) or C headers for firmware, fitted
to a 130 x 130 panel as the Zelvane Photo Importer dialog fits them.
.
The package also holds a CMake package: find_package(Zelvane) gives the
imported program Zelvane::zlvconvert and zelvane_add_pictures(), which
converts a firmware's pictures into headers as a step of its build
(man zlvconvert, section CMAKE).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies from the libraries the program links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The completion works only with bash-completion, which plain Debian lacks.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
