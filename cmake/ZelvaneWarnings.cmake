# The warnings our own code is built with, as one INTERFACE target each of
# our targets links PRIVATE: third-party code (GoogleTest, the picture
# libraries) is built without them. Warnings are errors only in this tree's
# own build: a project that adds it (add_subdirectory) with a newer compiler
# gets the warnings, not a build that stops.
include_guard(GLOBAL)
add_library(zelvane_warnings INTERFACE)
target_compile_options(zelvane_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(CMAKE_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
  target_compile_options(zelvane_warnings INTERFACE -Werror)
endif()

# zelvane_targets_in(out_var folder): the targets defined in folder and the
# folders below it.
function(zelvane_targets_in out_var folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS subfolders)
    zelvane_targets_in(below ${subfolder})
    list(APPEND targets ${below})
  endforeach()
  set(${out_var} ${targets} PARENT_SCOPE)
endfunction()
