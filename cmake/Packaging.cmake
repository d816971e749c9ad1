# The Debian package of the Linux build: `cpack` in a build tree configured
# with -DCMAKE_INSTALL_PREFIX=/usr gives tolvex_<version>_<arch>.deb.
#
# The prefix matters beyond where files land: the program compiles in
# CMAKE_INSTALL_FULL_SYSCONFDIR as the folder of sysconfig.ini, and
# GNUInstallDirs makes that /etc only for the prefix /usr (/usr/local gives
# /usr/local/etc). A package built from any other prefix would look for the
# system file in the wrong place, so cpack refuses it.
if(WIN32 OR NOT TOLVEX_BUILD_GUI)
  return()
endif()

# Menu entry and icon; `cmake --install` puts them in place too.
install(FILES ${PROJECT_SOURCE_DIR}/assets/tolvex.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/assets/tolvex.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)

set(TOLVEX_PACKAGE_MAINTAINER "Tolvex maintainers <maintainers@tolvex.invalid>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvex)
set(CPACK_PACKAGE_VENDOR Tolvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "SQL Server connection settings for this computer's software")
set(CPACK_PACKAGE_DESCRIPTION
  "A one-window utility with which an operator records how the other software\n"
  "on this computer reaches its SQL Server database: server, database, login,\n"
  "password and report path. It tests the connection through ODBC with the\n"
  "FreeTDS driver and saves the values in the user's registry file or in the\n"
  "system file /etc/sysconfig.ini.")
string(CONCAT CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOLVEX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Qt, unixODBC, ICU and the C++ runtime come from dpkg-shlibdeps. Nothing
# links the ODBC driver: unixODBC loads it by the name "FreeTDS" that
# tdsodbc registers with odbcinst. The window's Chinese texts need a font
# that has them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tdsodbc, fonts-wqy-microhei, qt6-translations-l10n")

# Checked when cpack runs, not at configure time: a developer build with the
# default prefix stays fine for everything but making the package.
set(TOLVEX_PACKAGE_CHECK ${PROJECT_BINARY_DIR}/TolvexPackageCheck.cmake)
file(CONFIGURE OUTPUT ${TOLVEX_PACKAGE_CHECK} @ONLY CONTENT [[
if(NOT "@CMAKE_INSTALL_PREFIX@" STREQUAL "/usr" OR NOT "@CMAKE_INSTALL_FULL_SYSCONFDIR@" STREQUAL "/etc")
  message(FATAL_ERROR "This build tree has CMAKE_INSTALL_PREFIX=@CMAKE_INSTALL_PREFIX@, so the "
    "program looks for sysconfig.ini in @CMAKE_INSTALL_FULL_SYSCONFDIR@. Configure the tree "
    "that makes the package with -DCMAKE_INSTALL_PREFIX=/usr (system folder /etc).")
endif()
]])
set(CPACK_PROJECT_CONFIG_FILE ${TOLVEX_PACKAGE_CHECK})

include(CPack)
