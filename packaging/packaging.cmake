# Installation as Debian's chess engines are installed (binary in games/, manual page in
# section 6, an xboard plugin file for the GUI's engine list) and the Debian package made from
# the same rules. Every path is relative, so CMAKE_INSTALL_PREFIX and DESTDIR both apply.

include(GNUInstallDirs)

set(VELKORAN_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(VELKORAN_GENERATED_DIR ${CMAKE_BINARY_DIR}/packaging)
set(VELKORAN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/velkoran)

set(VELKORAN_MAINTAINER "Velkoran developers <velkoran@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

# Debian wants manual pages and changelogs gzipped at the highest level and without a time
# stamp, so that a rebuild gives the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)
configure_file(${VELKORAN_PACKAGING_DIR}/velkoran.6.in ${VELKORAN_GENERATED_DIR}/velkoran.6 @ONLY)
configure_file(${VELKORAN_PACKAGING_DIR}/changelog.in ${VELKORAN_GENERATED_DIR}/changelog @ONLY)
foreach(page velkoran.6 changelog)
    add_custom_command(
        OUTPUT ${VELKORAN_GENERATED_DIR}/${page}.gz
        COMMAND ${GZIP_PROGRAM} -9nkf ${page}
        DEPENDS ${VELKORAN_GENERATED_DIR}/${page}
        WORKING_DIRECTORY ${VELKORAN_GENERATED_DIR}
        VERBATIM)
endforeach()
add_custom_target(velkoran_pages ALL DEPENDS
    ${VELKORAN_GENERATED_DIR}/velkoran.6.gz ${VELKORAN_GENERATED_DIR}/changelog.gz)

install(TARGETS velkoran RUNTIME DESTINATION games)
install(FILES ${VELKORAN_GENERATED_DIR}/velkoran.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${VELKORAN_PACKAGING_DIR}/velkoran.eng
        DESTINATION ${CMAKE_INSTALL_DATADIR}/games/plugins/xboard)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
              ${VELKORAN_PACKAGING_DIR}/copyright ${VELKORAN_GENERATED_DIR}/changelog.gz
        DESTINATION ${VELKORAN_DOC_DIR})

# The architecture is asked of dpkg here rather than left to CPack, so that the package's file
# name is known to the tests.
find_program(DPKG_PROGRAM dpkg)
find_program(DPKG_DEB_PROGRAM dpkg-deb)
find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
set(VELKORAN_TEST_PACKAGE "")
if(DPKG_PROGRAM AND DPKG_DEB_PROGRAM AND DPKG_SHLIBDEPS_PROGRAM)
    execute_process(COMMAND ${DPKG_PROGRAM} --print-architecture
        OUTPUT_VARIABLE VELKORAN_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VELKORAN_DEB_ARCH})
    set(VELKORAN_TEST_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package-test)
    set(VELKORAN_TEST_PACKAGE
        ${VELKORAN_TEST_PACKAGE_DIR}/velkoran_${VELKORAN_VERSION}_${VELKORAN_DEB_ARCH}.deb)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velkoran)
set(CPACK_PACKAGE_VERSION ${VELKORAN_VERSION})
set(CPACK_PACKAGE_CONTACT ${VELKORAN_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "chess engine for the console and XBoard GUIs")
# Lines of at most 79 characters, as Debian's package tools show them on a terminal.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Velkoran plays chess against a person at the console or, driven by a
graphical interface such as xboard, under the XBoard (WinBoard) protocol;
UCI GUIs and match tools can drive it too. It searches with an
iterative-deepening principal variation search over a 0x88 board, thinks on
the opponent's time, analyses positions, gives hints, reads Gaviota and
Syzygy endgame tablebases and keeps a learning opening book that it can build
from PGN games.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The engine plays without the tables and only reads them when told to (USE_TB). libfathom
# is loaded at run time for Syzygy tables, so the shared-library scan does not see it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xboard, gaviotatb")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libfathom1")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
