# The Windows download: `cpack` in the windows-x86 build tree gives
# Tolvex-<version>-win32.zip, holding Tolvex.exe (stripped), LICENSE,
# THIRD-PARTY-NOTICES and README.txt at its top, and beside it
# Tolvex-<version>-win32.zip.sha256.

# The texts as Windows users open them. CRLF line ends: Notepad before
# Windows 10 (1809) shows a file with bare LF as one long line, and the
# program runs on Windows 7. README.txt holds Chinese, so it is UTF-8 with a
# byte order mark: without one, Notepad of those versions reads it in the
# ANSI code page and garbles it.
set(windows_texts ${PROJECT_BINARY_DIR}/package-texts)
# README_TEXT: the source is a template (the version) and gets the mark.
function(tolvex_windows_text source name)
  cmake_parse_arguments(PARSE_ARGV 2 arg "README_TEXT" "" "")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  if(arg_README_TEXT)
    string(CONFIGURE "${text}" text @ONLY)
  endif()
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  if(arg_README_TEXT)
    string(ASCII 239 187 191 byte_order_mark)
    set(text "${byte_order_mark}${text}")
  endif()
  file(WRITE ${windows_texts}/${name} "${text}")
  install(FILES ${windows_texts}/${name} DESTINATION .)
endfunction()
tolvex_windows_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE)
tolvex_windows_text(${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES THIRD-PARTY-NOTICES)
tolvex_windows_text(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in README.txt README_TEXT)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Tolvex)
set(CPACK_PACKAGE_FILE_NAME Tolvex-${PROJECT_VERSION}-win32)
# No folder inside the zip: Explorer's "Extract all" already makes one named
# after the zip.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# Tolvex-<version>-win32.zip.sha256, in the format `sha256sum -c` reads.
set(CPACK_PACKAGE_CHECKSUM SHA256)
