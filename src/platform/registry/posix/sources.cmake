# The registry as a REGEDIT4 hive file per user: the text engine (Hive), the
# file it lives in (HiveFile) and the accessor on top.
set(TOLVEX_LAYER_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/posix/Hive.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/posix/HiveFile.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/posix/RegistryKey.cpp
)
set(TOLVEX_LAYER_LIBS tolvex_posix_files tolvex_codepage)
