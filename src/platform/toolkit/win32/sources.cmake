# The Win32 API. The executable's resources (manifest, icon, logo, version)
# are an object library that src/app links as tolvex_app_resources: objects
# of a static library would be dropped, nothing refers to a resource.
enable_language(RC)
set(TOLVEX_LAYER_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/win32/Win32Application.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/win32/Win32Form.cpp
)
set(TOLVEX_LAYER_LIBS comctl32 comdlg32 msimg32 gdi32 user32 ole32)

set(TOLVEX_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(TOLVEX_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(TOLVEX_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/Tolvex.manifest)
set(TOLVEX_ICON ${PROJECT_SOURCE_DIR}/assets/tolvex.ico)
set(TOLVEX_LOGO_BMP ${CMAKE_CURRENT_BINARY_DIR}/logo.bmp)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/win32/Tolvex.manifest ${TOLVEX_MANIFEST} @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/win32/Tolvex.rc.in ${CMAKE_CURRENT_BINARY_DIR}/Tolvex.rc @ONLY)

# The logo as a 32-bit bitmap that keeps its transparent corners.
find_program(TOLVEX_IMAGEMAGICK_CONVERT convert REQUIRED)
add_custom_command(
  OUTPUT ${TOLVEX_LOGO_BMP}
  COMMAND ${TOLVEX_IMAGEMAGICK_CONVERT} ${PROJECT_SOURCE_DIR}/assets/logo.png -depth 8
          -define bmp3:alpha=true BMP3:${TOLVEX_LOGO_BMP}
  DEPENDS ${PROJECT_SOURCE_DIR}/assets/logo.png
  COMMENT "Converting the logo for the resources"
  VERBATIM)
add_custom_target(tolvex_logo_bitmap DEPENDS ${TOLVEX_LOGO_BMP})

add_library(tolvex_app_resources OBJECT ${CMAKE_CURRENT_BINARY_DIR}/Tolvex.rc)
add_dependencies(tolvex_app_resources tolvex_logo_bitmap)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/Tolvex.rc PROPERTIES
  OBJECT_DEPENDS "${TOLVEX_LOGO_BMP};${TOLVEX_MANIFEST};${TOLVEX_ICON}")
