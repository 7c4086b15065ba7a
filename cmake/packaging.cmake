# The Debian package: in the build folder, `cpack -G DEB` makes
# discotel_3.10_<arch>.deb from the install rules. Its dependencies are
# those of the built program, as dpkg-shlibdeps reads them (the ncurses and
# C++ run-time libraries of this machine's release).
set(CPACK_PACKAGE_NAME discotel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "DISCOTEL")
set(CPACK_PACKAGE_CONTACT "DISCOTEL maintainers <discotel@localhost>")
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
# Debian keeps manual pages compressed.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress_manual.cmake)
include(CPack)
