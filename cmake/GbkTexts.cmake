# The program's Chinese texts are written in UTF-8, readable, in the
# Texts.h.in files under src/; the window, the stores and the Windows
# program need them as GBK (code page 936) bytes. tolvex_gbk_texts turns one
# such file into the header of the same name without ".in", under
# TOLVEX_TEXTS_INCLUDE_DIR, with every non-ASCII character as escaped GBK
# bytes, so that no compiler's source or execution character set can change
# them. It runs when the build tree is configured, and again whenever a
# Texts.h.in changes (the build then configures anew), on every preset: the
# conversion runs on the build machine, whatever the target.
#
# Beside each header, TextNames.inc lists the texts it defines, one
# TOLVEX_TEXT(name) line each, for the test that checks every text's bytes.

find_program(TOLVEX_ICONV iconv REQUIRED)
set(TOLVEX_TEXTS_INCLUDE_DIR ${PROJECT_BINARY_DIR}/generated)

# Writes CONTENT to FILE only when it differs, so that configuring again does
# not rebuild everything that includes it.
function(tolvex_write_if_changed file content)
  if(EXISTS ${file})
    file(READ ${file} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${file} "${content}")
endfunction()

# RELATIVE: the header's path under src/, e.g. window/Texts.h.
function(tolvex_gbk_texts relative)
  set(input ${PROJECT_SOURCE_DIR}/src/${relative}.in)
  set(output ${TOLVEX_TEXTS_INCLUDE_DIR}/${relative})
  get_filename_component(output_dir ${output} DIRECTORY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
  file(MAKE_DIRECTORY ${output_dir})

  # iconv refuses a character GBK lacks and a file that is not UTF-8.
  set(converted ${output_dir}/.Texts.gbk)
  execute_process(COMMAND ${TOLVEX_ICONV} -f UTF-8 -t GBK ${input}
    OUTPUT_FILE ${converted} ERROR_VARIABLE error RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${input} cannot be converted to GBK: ${error}")
  endif()
  file(READ ${converted} hex HEX)
  file(REMOVE ${converted})

  # Byte by byte: ASCII stays as it is; a double-byte character (lead byte
  # 0x81-0xFE) is written as two octal escapes, its trail byte too, since a
  # trail byte may be an ASCII one such as a backslash or a quote. Octal
  # escapes have at most three digits, so a digit after one stays a digit.
  string(REGEX MATCHALL ".." bytes "${hex}")
  set(text "// Made from src/${relative}.in by cmake/GbkTexts.cmake: edit that file.\n")
  set(trail FALSE)
  foreach(byte IN LISTS bytes)
    math(EXPR value "0x${byte}")
    if(trail OR value GREATER_EQUAL 128)
      if(NOT trail AND value GREATER_EQUAL 129 AND value LESS_EQUAL 254)
        set(trail TRUE)
      else()
        set(trail FALSE)
      endif()
      math(EXPR high "${value} / 64")
      math(EXPR middle "(${value} / 8) % 8")
      math(EXPR low "${value} % 8")
      string(APPEND text "\\${high}${middle}${low}")
    else()
      string(ASCII ${value} character)
      string(APPEND text "${character}")
    endif()
  endforeach()
  tolvex_write_if_changed(${output} "${text}")

  file(STRINGS ${input} definitions REGEX "constexpr std::string_view k[A-Za-z0-9_]+ *=")
  set(names "")
  foreach(line IN LISTS definitions)
    string(REGEX REPLACE ".*constexpr std::string_view (k[A-Za-z0-9_]+) *=.*" "\\1" name "${line}")
    string(APPEND names "TOLVEX_TEXT(${name})\n")
  endforeach()
  tolvex_write_if_changed(${output_dir}/TextNames.inc "${names}")
endfunction()

tolvex_gbk_texts(settings/Texts.h)
tolvex_gbk_texts(window/Texts.h)
tolvex_gbk_texts(platform/registry/posix/Texts.h)
