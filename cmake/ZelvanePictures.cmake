# zelvane_add_pictures(TARGET <target> PICTURES <file>...
#                      [TWO_BYTES] [STRETCH] [DITHER <method>] [C_TYPE <type>]
#                      [C_ATTRIBUTE <text>] [PANEL_FIX <faults>])
#
# Converts each picture at build time with `zlvconvert --format c` into
# <stem>.h in <target's build folder>/zelvane_pictures/<target>/, a folder the
# target gets as a private include folder. The array is named from the stem
# as zlvconvert names it by default. Each header has a rule of its own that
# depends on its picture and on the tool, so a changed picture rebuilds its
# header (and what includes it) and nothing else.
#
# The tool is the target Zelvane::zlvconvert: the installed program when this
# file comes from find_package(Zelvane), the one being built when the source
# tree is added with add_subdirectory.
include_guard(GLOBAL)

function(zelvane_add_pictures)
  cmake_parse_arguments(PARSE_ARGV 0 arg
    "TWO_BYTES;STRETCH" "TARGET;DITHER;C_TYPE;C_ATTRIBUTE;PANEL_FIX" "PICTURES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zelvane_add_pictures: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_TARGET)
    message(FATAL_ERROR "zelvane_add_pictures: TARGET <target> is required")
  endif()
  if(NOT TARGET ${arg_TARGET})
    message(FATAL_ERROR "zelvane_add_pictures: ${arg_TARGET} is not a target")
  endif()
  if(NOT arg_PICTURES)
    message(FATAL_ERROR "zelvane_add_pictures: PICTURES <file>... is required")
  endif()
  if(NOT TARGET Zelvane::zlvconvert)
    message(FATAL_ERROR "zelvane_add_pictures: no Zelvane::zlvconvert target "
                        "(find_package(Zelvane) or add_subdirectory of the Zelvane sources first)")
  endif()

  set(options --format c)
  if(arg_TWO_BYTES)
    list(APPEND options --two-bytes)
  endif()
  if(arg_STRETCH)
    list(APPEND options --stretch)
  endif()
  foreach(keyword DITHER C_TYPE C_ATTRIBUTE PANEL_FIX)
    if(DEFINED arg_${keyword})
      string(TOLOWER "${keyword}" option)
      string(REPLACE "_" "-" option "${option}")
      list(APPEND options --${option} "${arg_${keyword}}")
    endif()
  endforeach()

  get_target_property(target_binary_dir ${arg_TARGET} BINARY_DIR)
  set(header_dir "${target_binary_dir}/zelvane_pictures/${arg_TARGET}")
  file(MAKE_DIRECTORY "${header_dir}")

  # An imported tool is a file to depend on; a tool built here is also a
  # target that must be built first.
  set(tool_dependency "$<TARGET_FILE:Zelvane::zlvconvert>")
  get_target_property(tool_imported Zelvane::zlvconvert IMPORTED)
  if(NOT tool_imported)
    get_target_property(tool_target Zelvane::zlvconvert ALIASED_TARGET)
    list(APPEND tool_dependency ${tool_target})
  endif()

  get_target_property(known_stems ${arg_TARGET} ZELVANE_PICTURE_STEMS)
  if(NOT known_stems)
    set(known_stems)
  endif()
  set(headers)
  foreach(picture IN LISTS arg_PICTURES)
    get_filename_component(picture_path "${picture}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(stem "${picture_path}" NAME_WLE)
    if(stem IN_LIST known_stems)
      message(FATAL_ERROR "zelvane_add_pictures: two pictures of ${arg_TARGET} give ${stem}.h")
    endif()
    list(APPEND known_stems "${stem}")
    set(header "${header_dir}/${stem}.h")
    file(RELATIVE_PATH shown "${CMAKE_BINARY_DIR}" "${header}")
    add_custom_command(
      OUTPUT "${header}"
      COMMAND Zelvane::zlvconvert -q ${options} "${picture_path}" -o "${header}"
      DEPENDS "${picture_path}" ${tool_dependency}
      COMMENT "Converting ${picture} to ${shown}"
      VERBATIM)
    list(APPEND headers "${header}")
  endforeach()
  set_target_properties(${arg_TARGET} PROPERTIES ZELVANE_PICTURE_STEMS "${known_stems}")
  target_sources(${arg_TARGET} PRIVATE ${headers})
  target_include_directories(${arg_TARGET} PRIVATE "${header_dir}")
endfunction()
