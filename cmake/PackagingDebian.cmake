# The Debian package of the Linux build: `cpack` in a build tree configured
# with -DCMAKE_INSTALL_PREFIX=/usr gives tolvex_<version>-<revision>_<arch>.deb.
#
# The prefix matters beyond where files land: the program compiles in
# CMAKE_INSTALL_FULL_SYSCONFDIR as the folder of sysconfig.ini, and
# GNUInstallDirs makes that /etc only for the prefix /usr (/usr/local gives
# /usr/local/etc). A package built from any other prefix would look for the
# system file in the wrong place, so cpack refuses it.

# The package's own revision: it counts changes of the packaging alone for
# one version of the program. With it the package is not a "native" one, and
# its history is changelog.Debian.gz.
set(TOLVEX_DEBIAN_REVISION 1)
set(TOLVEX_DEBIAN_VERSION ${PROJECT_VERSION}-${TOLVEX_DEBIAN_REVISION})
set(TOLVEX_APPSTREAM_ID example.tolvex.tolvex)

set(TOLVEX_PACKAGE_MAINTAINER "Tolvex maintainers <maintainers@tolvex.invalid>"
  CACHE STRING "Maintainer field of the Debian package")

find_program(TOLVEX_GZIP gzip REQUIRED)
find_program(TOLVEX_DATE date REQUIRED)
set(texts ${PROJECT_BINARY_DIR}/package-texts)

# Compressed the way Debian wants it: best compression, and no name or time
# stamp in the header, so the same input gives the same package.
function(tolvex_gzip input output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${TOLVEX_GZIP} -9 -n -c ${input} > ${output}
    DEPENDS ${input}
    VERBATIM)
endfunction()

# The changelog's trailer wants the release day as an RFC 2822 date.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${TOLVEX_DATE} -u -R -d "${TOLVEX_RELEASE_DATE} 12:00"
  OUTPUT_VARIABLE TOLVEX_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)

# The copyright file says what LICENSE says: its copyright line, and its text
# in the machine-readable format (each line indented, blank lines as " .").
set(license_file ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${license_file})
file(STRINGS ${license_file} license_lines)
set(TOLVEX_COPYRIGHT "")
set(TOLVEX_LICENSE_TEXT "")
set(in_text FALSE)
foreach(line IN LISTS license_lines)
  if(NOT TOLVEX_COPYRIGHT)
    if(line MATCHES "^Copyright \\([cC]\\) (.+)$")
      set(TOLVEX_COPYRIGHT "${CMAKE_MATCH_1}")
    endif()
  elseif(NOT in_text AND line STREQUAL "")
    continue()
  else()
    set(in_text TRUE)
    if(line STREQUAL "")
      string(APPEND TOLVEX_LICENSE_TEXT " .\n")
    else()
      string(APPEND TOLVEX_LICENSE_TEXT " ${line}\n")
    endif()
  endif()
endforeach()
if(NOT TOLVEX_COPYRIGHT OR NOT TOLVEX_LICENSE_TEXT)
  message(FATAL_ERROR "${license_file} has no 'Copyright (c) ...' line followed by the licence text")
endif()
string(REGEX REPLACE "\n$" "" TOLVEX_LICENSE_TEXT "${TOLVEX_LICENSE_TEXT}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${texts}/copyright @ONLY)

configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${texts}/changelog.Debian @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/docs/tolvex.1.in ${texts}/tolvex.1 @ONLY)
tolvex_gzip(${texts}/changelog.Debian ${texts}/changelog.Debian.gz)
tolvex_gzip(${texts}/tolvex.1 ${texts}/tolvex.1.gz)
# The administrator's notes, which the manual names; compressed, as Debian
# wants every document in /usr/share/doc of more than 4 kB.
tolvex_gzip(${PROJECT_SOURCE_DIR}/docs/administration.md ${texts}/administration.md.gz)
add_custom_target(tolvex_package_texts ALL
  DEPENDS ${texts}/changelog.Debian.gz ${texts}/tolvex.1.gz ${texts}/administration.md.gz)

# The AppStream screenshot is docs/screenshot-linux.png as the site publishes
# it; its size is read from the PNG header (width and height at byte 16).
set(screenshot ${PROJECT_SOURCE_DIR}/docs/screenshot-linux.png)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${screenshot})
file(READ ${screenshot} png_size OFFSET 16 LIMIT 8 HEX)
string(SUBSTRING "${png_size}" 0 8 width_hex)
string(SUBSTRING "${png_size}" 8 8 height_hex)
math(EXPR TOLVEX_SCREENSHOT_WIDTH "0x${width_hex}")
math(EXPR TOLVEX_SCREENSHOT_HEIGHT "0x${height_hex}")
set(TOLVEX_SCREENSHOT_URL "${TOLVEX_HOMEPAGE}screenshots/screenshot-linux.png")
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/metainfo.xml.in
  ${texts}/${TOLVEX_APPSTREAM_ID}.metainfo.xml @ONLY)

# Menu entry, icon, AppStream metadata, manual and the documentation folder;
# `cmake --install` puts them in place too.
install(FILES ${PROJECT_SOURCE_DIR}/assets/tolvex.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/assets/tolvex.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${texts}/${TOLVEX_APPSTREAM_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${texts}/tolvex.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${texts}/copyright ${texts}/changelog.Debian.gz ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES
  ${texts}/administration.md.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Lintian tags that do not apply to this package, each with its reason.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tolvex)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvex)
set(CPACK_PACKAGE_DESCRIPTION
  "A one-window utility with which an operator records how the other software\n"
  "on this computer reaches its SQL Server database: server, database, login,\n"
  "password and report path. It tests the connection through ODBC with the\n"
  "FreeTDS driver and saves the values in the user's registry file or in the\n"
  "system file /etc/sysconfig.ini.")
string(CONCAT CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TOLVEX_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOLVEX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TOLVEX_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Qt, ICU and the C++ runtime come from dpkg-shlibdeps. unixODBC is not
# linked (the first Test loads libodbc.so.2), so libodbc2 is named here; nor
# is the ODBC driver: unixODBC loads it by the name "FreeTDS" that tdsodbc
# registers with odbcinst. The window's Chinese texts need a font that has
# them, and Qt's own texts their Chinese translations. pkexec runs the helper
# that saves the system file for an operator who may not write it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libodbc2, tdsodbc, fonts-wqy-microhei, qt6-translations-l10n, pkexec")

# The postinst makes the system group `tolvex` (see packaging/debian/postinst);
# nothing removes it.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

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
