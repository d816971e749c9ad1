# unixODBC (with the FreeTDS driver registered as "FreeTDS").
include(${CMAKE_CURRENT_LIST_DIR}/../odbc/sources.cmake)
find_package(ODBC REQUIRED)
find_package(Threads REQUIRED)
set(TOLVEX_LAYER_SOURCES
  ${TOLVEX_ODBC_SOURCES}
  ${CMAKE_CURRENT_LIST_DIR}/DriverPlatform.cpp
)
set(TOLVEX_LAYER_LIBS ODBC::ODBC Threads::Threads tolvex_codepage)
