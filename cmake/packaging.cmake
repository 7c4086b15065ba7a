# The Debian package: in the build folder, `cpack -G DEB` makes
# discotel_3.10_<arch>.deb from the install rules. Its dependencies are
# those of the built program, as dpkg-shlibdeps reads them (the ncurses and
# C++ run-time libraries of this machine's release), and the packages of the
# libraries it opens when a feature needs them, which dpkg-shlibdeps cannot
# see (cmake/feature_libraries.cmake).
set(DISCOTEL_MAINTAINER "DISCOTEL authors <discotel@users.noreply.github.com>" CACHE STRING
    "The package's maintainer, \"Name <address>\": the Maintainer field and the changelog's signature")
set(CPACK_PACKAGE_NAME discotel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "DISCOTEL")
set(CPACK_PACKAGE_CONTACT "${DISCOTEL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen catalogue of an audio-CD collection")
set(CPACK_PACKAGE_DESCRIPTION
    "DISCOTEL keeps a catalogue of a personal audio-CD collection in a folder:\n"
    "one table of CDs with their songs and playing times, eight index files\n"
    "and a compressed archive. It runs full-screen in a terminal of at least\n"
    "80 x 25, driven from a pull-down menu bar, and prints record sheets,\n"
    "reports and a list of likely duplicates.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${DISCOTEL_FEATURE_DEPENDS}")
# Printing to "|lp" needs the CUPS client.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS cups-client)
# Debian keeps manual pages compressed and programs without the compiler's
# notes (cmake/package_files.cmake).
set(CPACK_DISCOTEL_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_files.cmake)

# share/doc/discotel: the licence in Debian's machine-readable copyright
# format, made from LICENSE (its text from "Permission" on, each line
# indented by one blank, an empty line as " ."), and the changelog in
# Debian's format, compressed as Debian keeps it.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(FIND "${licence}" "Permission is hereby granted" permission)
string(SUBSTRING "${licence}" ${permission} -1 licence)
string(STRIP "${licence}" licence)
string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REGEX REPLACE "\n" "\n " DISCOTEL_LICENSE_TEXT " ${licence}")
set(doc ${PROJECT_BINARY_DIR}/doc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${doc}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${doc}/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${doc}/changelog OUTPUT_FILE ${doc}/changelog.gz RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot compress ${doc}/changelog")
endif()
install(FILES ${doc}/copyright ${doc}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
include(CPack)
