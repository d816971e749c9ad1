# What users get, made with `cpack` in a build tree:
#   Linux:   tolvex_<version>-<revision>_<arch>.deb (PackagingDebian.cmake)
#   Windows: Tolvex-<version>-win32.zip and its .sha256 (PackagingWindows.cmake)
# Every version shown (package, man page, AppStream, README.txt, the Windows
# version resource) is PROJECT_VERSION.
if(NOT TOLVEX_BUILD_GUI)
  return()
endif()

# No site is published yet: the reserved .example domain (RFC 2606) can never
# lead users to a stranger's site. Whoever publishes the program sets the
# real one here; the package's Homepage, the AppStream metadata and the man
# page follow.
set(TOLVEX_HOMEPAGE "https://tolvex.example/" CACHE STRING
  "The project's web site, ending in a slash (https)")
if(NOT TOLVEX_HOMEPAGE MATCHES "^https://[^/]+/(.*/)?$")
  message(FATAL_ERROR "TOLVEX_HOMEPAGE must be an https URL ending in a slash, not '${TOLVEX_HOMEPAGE}'")
endif()

set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tolvex)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "SQL Server connection settings for this computer's software")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # Users get the 32-bit program; the 64-bit build is there to be tested
  # under Wine, and its README would be wrong about it.
  if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
    return()
  endif()
  include(${CMAKE_CURRENT_LIST_DIR}/PackagingWindows.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/PackagingDebian.cmake)
endif()

include(CPack)
