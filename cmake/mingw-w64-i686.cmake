# 32-bit Windows: the program users get. Built with Debian's
# g++-mingw-w64-i686; it cannot run here (no 32-bit Wine).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TOLVEX_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
