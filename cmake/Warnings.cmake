# The warnings that every C and C++ target of this tree is built with, on
# every preset (mingw-w64 is GCC, the fuzz preset Clang), and that fail the
# build: a new warning stops CI where it appears. Third-party code built
# beside the project (GoogleTest's sources in the Windows builds) keeps its
# own flags; its warnings are not ours to mend.
#
# -DTOLVEX_WARNINGS_AS_ERRORS=OFF still builds, with the warnings shown, for
# a compiler newer than the presets' that finds more to say.
option(TOLVEX_WARNINGS_AS_ERRORS "Fail the build on a compiler warning" ON)

set(TOLVEX_WARNING_FLAGS -Wall -Wextra -Wpedantic)
if(TOLVEX_WARNINGS_AS_ERRORS)
  list(APPEND TOLVEX_WARNING_FLAGS -Werror)
endif()

# Gives the flags to every target compiled from a folder of this tree.
# Called once, at the end of the top-level CMakeLists.txt, when every target
# has been defined.
function(tolvex_apply_warnings)
  set(language_and_compiler "$<OR:$<COMPILE_LANG_AND_ID:C,GNU,Clang>,$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>>")
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    foreach(subfolder IN LISTS subfolders)
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subfolder}" NORMALIZE ours)
      if(ours)
        list(APPEND folders ${subfolder})
      endif()
    endforeach()
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        target_compile_options(${target} PRIVATE "$<${language_and_compiler}:${TOLVEX_WARNING_FLAGS}>")
      endif()
    endforeach()
  endwhile()
endfunction()
