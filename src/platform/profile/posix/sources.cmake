set(TOLVEX_LAYER_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/posix/IniDocument.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/posix/ProfileFile.cpp
)
set(TOLVEX_LAYER_LIBS tolvex_posix_files tolvex_codepage)
