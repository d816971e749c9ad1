# The platform's hardening for every program and library built here.
#
# Linux: what dpkg-buildflags gives a Debian package with hardening=+all
# (fortified C library calls, stack protector, format checks, PIE, full
# RELRO with BIND_NOW), plus stack clash and control-flow protection where
# the compiler has them. The root helper runs as root on an operator's
# input, so it must not be built with less than the distribution's own.
#
# Windows (mingw-w64): address space layout randomisation and a
# non-executable data area, which GNU ld leaves to the command line; on
# 64-bit also the high-entropy (above 4 GiB) randomisation.
#
# Sanitizer builds turn it off (TOLVEX_HARDENING=OFF): the sanitizers bring
# their own checks and fortified calls hide errors from them.
option(TOLVEX_HARDENING "Build with the platform's hardening flags" ON)
if(NOT TOLVEX_HARDENING)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

if(WIN32)
  set(hardening_link_flags -Wl,--dynamicbase -Wl,--nxcompat)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    list(APPEND hardening_link_flags -Wl,--high-entropy-va)
  endif()
  foreach(flag IN LISTS hardening_link_flags)
    string(MAKE_C_IDENTIFIER "TOLVEX_LINKER_HAS${flag}" result)
    check_linker_flag(CXX "${flag}" ${result})
    if(NOT ${result})
      message(FATAL_ERROR "The linker does not take ${flag}; configure with -DTOLVEX_HARDENING=OFF to build without it")
    endif()
  endforeach()
  add_link_options(${hardening_link_flags})
  return()
endif()

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  message(FATAL_ERROR "Hardening flags are known for GCC and Clang only; configure with -DTOLVEX_HARDENING=OFF")
endif()

# The C library checks sizes only in optimised code, and warns without it.
add_compile_definitions("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>")
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "TOLVEX_COMPILER_HAS${flag}" result)
  check_cxx_compiler_flag(${flag} ${result})
  if(${result})
    add_compile_options(${flag})
  endif()
endforeach()

# Position-independent executables: CMake passes -fPIE and -pie once told.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_link_options(-Wl,-z,relro -Wl,-z,now)
