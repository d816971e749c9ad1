# The Windows ODBC driver manager (odbc32); under Wine it hands the calls to
# the host's unixODBC and its drivers.
include(${CMAKE_CURRENT_LIST_DIR}/../odbc/sources.cmake)
find_package(Threads REQUIRED)
set(TOLVEX_LAYER_SOURCES
  ${TOLVEX_ODBC_SOURCES}
  ${CMAKE_CURRENT_SOURCE_DIR}/win32/DriverPlatform.cpp
)
set(TOLVEX_LAYER_LIBS odbc32 Threads::Threads tolvex_codepage)
