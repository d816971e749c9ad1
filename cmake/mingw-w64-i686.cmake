# 32-bit Windows: the program users get. Built with Debian's
# g++-mingw-w64-i686; 32-bit programs do not run natively here.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TOLVEX_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Tests and the program run through Debian's i386 Wine under qemu-i386, in a
# root of their own (tests/tools/win32_root.sh); every run gets a fresh prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine32-run.sh)
