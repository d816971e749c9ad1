# The ODBC code every platform shares; <platform>/sources.cmake includes this
# and adds its own DriverPlatform implementation.
set(TOLVEX_ODBC_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ConnectionTarget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DatabaseConnection.cpp
)
