# zelvane_add_pictures(TARGET <target> [PICTURES <file>...] [TEST_CARD]
#                      [PUBLIC|PRIVATE|INTERFACE] [EXTERN] [SIZE_WARNING ON|OFF]
#                      [TWO_BYTES] [STRETCH] [KEEP_ORIENTATION] [KEEP_COLOURS] [FRAMES]
#                      [DITHER <method>] [ROUND <mode>] [ROTATE <degrees>]
#                      [FLIP <side>] [PANEL_FIX <fault>...]
#                      [C_TYPE <type>] [C_ATTRIBUTE <text>])
#
# Converts each picture at build time with `zlvconvert --format c` into
# <stem>.h in <target's build folder>/zelvane_pictures/<target>/, a folder
# the target gets as an include folder (PRIVATE unless PUBLIC or INTERFACE
# is given; an INTERFACE library's is INTERFACE). TEST_CARD adds test_card.h,
# the panel test card made with the same options. The array is named from
# the stem as zlvconvert names it by default.
#
# The conversion keywords are zlvconvert's options of the same names:
# TWO_BYTES --two-bytes, STRETCH --stretch, KEEP_ORIENTATION
# --keep-orientation, KEEP_COLOURS --keep-colours, FRAMES --frames (every frame of an animated GIF in one
# header), DITHER --dither, ROUND --round, ROTATE --rotate, FLIP --flip,
# PANEL_FIX --panel-fix (a list: PANEL_FIX bytes mirrored), C_TYPE --c-type,
# C_ATTRIBUTE --c-attribute.
#
# EXTERN: each picture gets <stem>.c holding the array, compiled into the
# target, and <stem>.h declares it extern, so a picture used from several C
# files is stored once. Without it the arrays are static in the headers.
#
# SIZE_WARNING: the build says when an array is larger than 8-bit compilers
# such as avr-gcc take in one object. Default: ON for targets of 16-bit
# pointers or fewer (CMAKE_SIZEOF_VOID_P), OFF for the others.
#
# Mistakes stop configure, each named: an unknown keyword, a keyword without
# its value or given twice, a value the installed zlvconvert refuses (asked
# at configure time; a tool built in the same tree is asked at build time),
# a missing picture, pictures whose arrays, macros, include guards or files
# would share a name, and a target that compiles nothing.
#
# Each header has a rule of its own that depends on its picture and on the
# tool, so a changed picture rebuilds its header (and what includes it) and
# nothing else. The rules live in the folder that calls the function, and the
# target depends on them, so it may be called from any folder.
#
# The tool is the target Zelvane::zlvconvert: the installed program when this
# file comes from find_package(Zelvane), the one being built when the source
# tree is added with add_subdirectory.
#
# The module sets its own policies, so a project of any
# cmake_minimum_required may call it.
include_guard(GLOBAL)
if(CMAKE_VERSION VERSION_LESS 3.20)
  message(FATAL_ERROR "zelvane_add_pictures needs CMake 3.20 or later, and this is CMake ${CMAKE_VERSION}")
endif()
cmake_policy(PUSH)
cmake_policy(VERSION 3.20)

# The build steps run this file as a script: an EXTERN header made from
# its .c, and the size warning.
if(CMAKE_SCRIPT_MODE_FILE)
  # The declarations of every array in the .c: the definitions with their
  # lists of values turned into `extern ...;`.
  if(DEFINED ZELVANE_EXTERN_HEADER)
    file(READ "${ZELVANE_SOURCE}" text)
    string(REGEX REPLACE "\n(static )?(const [^\n=]*) = {[^}]*};" "\nextern \\2;" text "${text}")
    string(REGEX REPLACE "\n\n\n+" "\n\n" text "${text}")
    file(WRITE "${ZELVANE_EXTERN_HEADER}.new" "${text}")
    file(RENAME "${ZELVANE_EXTERN_HEADER}.new" "${ZELVANE_EXTERN_HEADER}")
  endif()
  if(ZELVANE_SIZE_WARNING)
    file(READ "${ZELVANE_SOURCE}" text LIMIT 2000)
    if(text MATCHES "The array is ([0-9]+) bytes: more than the ([0-9]+) one object may")
      message("zlvconvert: warning: ${ZELVANE_SHOWN}: the array is ${CMAKE_MATCH_1} bytes, more than the "
              "${CMAKE_MATCH_2} one object may have with 8-bit compilers such as avr-gcc "
              "(zelvane_add_pictures(... SIZE_WARNING OFF) leaves this out)")
    endif()
  endif()
  cmake_policy(POP)
  return()
endif()

set_property(GLOBAL PROPERTY ZELVANE_PICTURES_MODULE "${CMAKE_CURRENT_LIST_FILE}")

# The keywords, by kind: zlvconvert's options of the same names (as
# pipeline/job_option_table.cpp names them; tests/options checks these
# lists against it), then the function's own. A macro, for the calling function's scope in any folder.
macro(_zelvane_keyword_lists)
  set(_zelvane_switch_keywords TWO_BYTES STRETCH KEEP_ORIENTATION KEEP_COLOURS FRAMES)
  set(_zelvane_value_keywords DITHER ROUND ROTATE FLIP C_TYPE C_ATTRIBUTE)
  set(_zelvane_list_keywords PANEL_FIX)
  set(_zelvane_own_switches EXTERN TEST_CARD PUBLIC PRIVATE INTERFACE)
  set(_zelvane_own_values TARGET SIZE_WARNING)
  set(_zelvane_own_lists PICTURES)
  set(_zelvane_keywords ${_zelvane_own_values} ${_zelvane_own_lists} ${_zelvane_own_switches}
      ${_zelvane_switch_keywords} ${_zelvane_value_keywords} ${_zelvane_list_keywords})
endmacro()

function(_zelvane_option_of keyword out)
  string(TOLOWER "${keyword}" option)
  string(REPLACE "_" "-" option "${option}")
  set(${out} "--${option}" PARENT_SCOPE)
endfunction()

# The first mistake in the keywords themselves: unknown, given twice, or
# without a value.
function(_zelvane_check_keywords prefix)
  set(keywords ${_zelvane_keywords})
  set(seen)
  foreach(word IN LISTS ARGN)
    if(word IN_LIST keywords)
      if(word IN_LIST seen)
        message(FATAL_ERROR "zelvane_add_pictures: ${word} is given twice")
      endif()
      list(APPEND seen ${word})
    endif()
  endforeach()
  string(REPLACE ";" ", " keyword_text "${keywords}")
  set(one_value_keywords TARGET ${_zelvane_value_keywords})
  string(REPLACE ";" ", " one_value_text "${one_value_keywords}")
  foreach(word IN LISTS ${prefix}_UNPARSED_ARGUMENTS)
    if(word MATCHES "^[A-Z][A-Z0-9_]*$")
      message(FATAL_ERROR "zelvane_add_pictures: unknown keyword ${word} (the keywords: ${keyword_text})")
    endif()
    message(FATAL_ERROR "zelvane_add_pictures: unexpected argument '${word}', after no keyword that takes it "
                        "(${one_value_text} and SIZE_WARNING take one value each)")
  endforeach()
  foreach(word IN LISTS ${prefix}_KEYWORDS_MISSING_VALUES)
    if(NOT word STREQUAL "PICTURES")
      message(FATAL_ERROR "zelvane_add_pictures: ${word} needs a value")
    endif()
  endforeach()
endfunction()

# The target the pictures go to, its scope and whether it compiles anything;
# an alias stands for its target.
function(_zelvane_check_target target scope_out)
  if(NOT target)
    message(FATAL_ERROR "zelvane_add_pictures: TARGET <target> is required")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "zelvane_add_pictures: ${target} is not a target (define it before calling zelvane_add_pictures)")
  endif()
  get_target_property(imported ${target} IMPORTED)
  get_target_property(type ${target} TYPE)
  if(imported)
    message(FATAL_ERROR "zelvane_add_pictures: ${target} is an imported target: it builds nothing here")
  endif()
  if(type STREQUAL "UTILITY")
    message(FATAL_ERROR "zelvane_add_pictures: ${target} is a custom target, which compiles nothing; give a library or an executable")
  endif()
  set(scopes)
  foreach(scope PUBLIC PRIVATE INTERFACE)
    if(arg_${scope})
      list(APPEND scopes ${scope})
    endif()
  endforeach()
  list(LENGTH scopes count)
  if(count GREATER 1)
    string(REPLACE ";" " and " scopes "${scopes}")
    message(FATAL_ERROR "zelvane_add_pictures: ${scopes} cannot be used together: give one")
  endif()
  if(type STREQUAL "INTERFACE_LIBRARY")
    if(scopes AND NOT scopes STREQUAL "INTERFACE")
      message(FATAL_ERROR "zelvane_add_pictures: ${target} is an INTERFACE library: its include folder can only be INTERFACE, not ${scopes}")
    endif()
    if(arg_EXTERN)
      message(FATAL_ERROR "zelvane_add_pictures: EXTERN needs a target that compiles the arrays' .c files, and ${target} is an INTERFACE library (use a STATIC or OBJECT library)")
    endif()
    set(scopes INTERFACE)
  elseif(NOT scopes)
    set(scopes PRIVATE)
  endif()
  set(${scope_out} ${scopes} PARENT_SCOPE)
endfunction()

# Pictures given as paths from the calling folder; one that does not exist
# (and is not made by the build) is a mistake, often a misspelt keyword.
function(_zelvane_picture_paths out)
  set(paths)
  foreach(picture IN LISTS ARGN)
    get_filename_component(path "${picture}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_source_file_property(generated "${path}" GENERATED)
    if(NOT EXISTS "${path}" AND NOT generated)
      if(picture MATCHES "^[A-Z][A-Z0-9_]*$")
        string(REPLACE ";" ", " keywords "${_zelvane_keywords}")
        message(FATAL_ERROR "zelvane_add_pictures: unknown keyword ${picture} (the keywords: ${keywords})")
      endif()
      message(FATAL_ERROR "zelvane_add_pictures: picture ${picture} not found (${path})")
    endif()
    list(APPEND paths "${path}")
  endforeach()
  set(${out} "${paths}" PARENT_SCOPE)
endfunction()

# The C identifier zlvconvert makes from an output's stem (CIdentifierFor).
function(_zelvane_c_identifier stem out)
  string(REGEX REPLACE "[^A-Za-z0-9_]" "_" id "${stem}")
  set(c_keywords auto break case char const continue default do double else enum extern float for goto
      if inline int long register restrict return short signed sizeof static struct switch typedef union
      unsigned void volatile while _Bool _Complex _Imaginary _Alignas _Alignof _Atomic _Generic _Noreturn
      _Static_assert _Thread_local bool true false)
  if(id STREQUAL "" OR id MATCHES "^[0-9_]" OR id IN_LIST c_keywords)
    set(id "zlv_${id}")
  endif()
  set(${out} "${id}" PARENT_SCOPE)
endfunction()

# Records the C names and files one output gives, and stops at the first
# one another output of the target already has.
function(_zelvane_claim_names target shown stem)
  _zelvane_c_identifier("${stem}" id)
  string(TOUPPER "${id}" macro)
  set(names ${id} ${macro}_WIDTH ${macro}_HEIGHT ${macro}_MODE ${macro}_ZLV_H)
  if(arg_FRAMES AND NOT shown STREQUAL "the test card")
    list(APPEND names ${id}_offsets ${id}_delays_ms ${macro}_FRAME_COUNT ${macro}_FRAME_SIZE)
  endif()
  # Files differing only in case are one file on some systems.
  string(TOLOWER "${stem}" file)
  list(APPEND names "file ${file}.h")
  if(arg_EXTERN)
    list(APPEND names "file ${file}.c")
  endif()
  get_target_property(claimed ${target} ZELVANE_PICTURE_NAMES)
  get_target_property(owners ${target} ZELVANE_PICTURE_OWNERS)
  if(NOT claimed)
    set(claimed)
    set(owners)
  endif()
  foreach(name IN LISTS names)
    list(FIND claimed "${name}" at)
    if(at GREATER -1)
      list(GET owners ${at} owner)
      string(REGEX REPLACE "^file " "the file " name "${name}")
      message(FATAL_ERROR "zelvane_add_pictures: ${owner} and ${shown} of ${target} would both give ${name}; "
                          "rename one of them")
    endif()
    list(APPEND claimed "${name}")
    list(APPEND owners "${shown}")
  endforeach()
  set_target_properties(${target} PROPERTIES ZELVANE_PICTURE_NAMES "${claimed}" ZELVANE_PICTURE_OWNERS "${owners}")
endfunction()

# zlvconvert's options for the keywords given.
function(_zelvane_tool_options out)
  set(options)
  foreach(keyword IN LISTS _zelvane_switch_keywords)
    if(arg_${keyword})
      _zelvane_option_of(${keyword} option)
      list(APPEND options ${option})
    endif()
  endforeach()
  foreach(keyword IN LISTS _zelvane_value_keywords)
    if(DEFINED arg_${keyword})
      _zelvane_option_of(${keyword} option)
      list(APPEND options ${option} "${arg_${keyword}}")
    endif()
  endforeach()
  if(DEFINED arg_PANEL_FIX)
    string(REPLACE ";" "," faults "${arg_PANEL_FIX}")
    list(APPEND options --panel-fix "${faults}")
  endif()
  set(${out} "${options}" PARENT_SCOPE)
endfunction()

# Asks the installed zlvconvert whether it takes these options, by making
# the test card with them; its refusal is told in the keywords' words.
function(_zelvane_check_values tool)
  get_target_property(program ${tool} IMPORTED_LOCATION)
  if(NOT EXISTS "${program}")
    message(FATAL_ERROR "zelvane_add_pictures: zlvconvert is not at ${program}, where the Zelvane package says it is")
  endif()
  set(options ${ARGN})
  list(REMOVE_ITEM options --frames)
  execute_process(COMMAND "${program}" -q --test-card --format c ${options} -o -
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE refusal)
  if(status EQUAL 0)
    return()
  endif()
  string(REGEX REPLACE "\nTry 'zlvconvert --help'.*" "" refusal "${refusal}")
  string(REGEX REPLACE "^(zlvconvert|test card): " "" refusal "${refusal}")
  string(STRIP "${refusal}" refusal)
  foreach(keyword IN LISTS _zelvane_switch_keywords _zelvane_value_keywords _zelvane_list_keywords)
    _zelvane_option_of(${keyword} option)
    string(REGEX REPLACE "${option}([^a-z-]|$)" "${keyword}\\1" refusal "${refusal}")
  endforeach()
  message(FATAL_ERROR "zelvane_add_pictures: ${refusal}")
endfunction()

# One conversion: OUTPUT <file>... COMMAND <arguments of zlvconvert>, with
# the EXTERN header and the size warning after it.
function(_zelvane_add_conversion header source_or_header input_dependency shown)
  get_property(module GLOBAL PROPERTY ZELVANE_PICTURES_MODULE)
  set(outputs "${source_or_header}")
  set(steps)
  if(arg_EXTERN)
    list(APPEND outputs "${header}")
    list(APPEND steps COMMAND "${CMAKE_COMMAND}" "-DZELVANE_SOURCE=${source_or_header}"
                      "-DZELVANE_EXTERN_HEADER=${header}" -P "${module}")
  endif()
  file(RELATIVE_PATH shown_output "${CMAKE_BINARY_DIR}" "${source_or_header}")
  if(size_warning)
    list(APPEND steps COMMAND "${CMAKE_COMMAND}" "-DZELVANE_SOURCE=${source_or_header}"
                      -DZELVANE_SIZE_WARNING=ON "-DZELVANE_SHOWN=${shown_output}" -P "${module}")
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND Zelvane::zlvconvert -q --format c ${ARGN} -o "${source_or_header}"
    ${steps}
    DEPENDS ${input_dependency} ${tool_dependency} "${module}"
    COMMENT "Converting ${shown} to ${shown_output}"
    VERBATIM)
  set(made ${made} ${outputs} PARENT_SCOPE)
endfunction()

function(zelvane_add_pictures)
  _zelvane_keyword_lists()
  cmake_parse_arguments(PARSE_ARGV 0 arg
    "${_zelvane_own_switches};${_zelvane_switch_keywords}"
    "${_zelvane_own_values};${_zelvane_value_keywords}"
    "${_zelvane_own_lists};${_zelvane_list_keywords}")
  _zelvane_check_keywords(arg ${ARGN})
  if(arg_TARGET AND TARGET ${arg_TARGET})
    get_target_property(aliased ${arg_TARGET} ALIASED_TARGET)
    if(aliased)
      set(arg_TARGET ${aliased})
    endif()
  endif()
  _zelvane_check_target("${arg_TARGET}" scope)
  set(target ${arg_TARGET})
  if(NOT arg_PICTURES AND NOT arg_TEST_CARD)
    message(FATAL_ERROR "zelvane_add_pictures: PICTURES <file>... or TEST_CARD is required")
  endif()
  if(NOT TARGET Zelvane::zlvconvert)
    message(FATAL_ERROR "zelvane_add_pictures: no Zelvane::zlvconvert target "
                        "(find_package(Zelvane) or add_subdirectory of the Zelvane sources first)")
  endif()
  if(DEFINED arg_SIZE_WARNING)
    if(NOT arg_SIZE_WARNING MATCHES "^(ON|OFF|TRUE|FALSE|YES|NO|1|0)$")
      message(FATAL_ERROR "zelvane_add_pictures: SIZE_WARNING takes ON or OFF, not '${arg_SIZE_WARNING}'")
    endif()
    set(size_warning ${arg_SIZE_WARNING})
  elseif(CMAKE_SIZEOF_VOID_P AND CMAKE_SIZEOF_VOID_P GREATER 2)
    set(size_warning OFF)
  else()
    set(size_warning ON)
  endif()
  _zelvane_picture_paths(pictures ${arg_PICTURES})
  _zelvane_tool_options(options)

  # An imported tool is a file to depend on, and is asked about the values
  # now; a tool built here is also a target that must be built first.
  set(tool_dependency "$<TARGET_FILE:Zelvane::zlvconvert>")
  get_target_property(tool_imported Zelvane::zlvconvert IMPORTED)
  if(tool_imported)
    _zelvane_check_values(Zelvane::zlvconvert ${options})
  else()
    get_target_property(tool_target Zelvane::zlvconvert ALIASED_TARGET)
    list(APPEND tool_dependency ${tool_target})
  endif()

  get_target_property(target_binary_dir ${target} BINARY_DIR)
  set(header_dir "${target_binary_dir}/zelvane_pictures/${target}")
  file(MAKE_DIRECTORY "${header_dir}")
  set(suffix .h)
  if(arg_EXTERN)
    set(suffix .c)
  endif()

  set(made)
  foreach(picture path IN ZIP_LISTS arg_PICTURES pictures)
    get_filename_component(stem "${path}" NAME_WLE)
    _zelvane_claim_names(${target} "${picture}" "${stem}")
    _zelvane_add_conversion("${header_dir}/${stem}.h" "${header_dir}/${stem}${suffix}" "${path}" "${picture}"
                            ${options} "${path}")
  endforeach()
  if(arg_TEST_CARD)
    _zelvane_claim_names(${target} "the test card" test_card)
    set(card_options ${options})
    list(REMOVE_ITEM card_options --frames)
    _zelvane_add_conversion("${header_dir}/test_card.h" "${header_dir}/test_card${suffix}" "" "the test card"
                            ${card_options} --test-card)
  endif()

  # The rules belong to this folder, which need not be the target's: a
  # target of their own, which the target waits for, runs them.
  get_target_property(count ${target} ZELVANE_PICTURE_CALLS)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_target_properties(${target} PROPERTIES ZELVANE_PICTURE_CALLS ${count})
  set(rules ${target}_zelvane_pictures_${count})
  add_custom_target(${rules} DEPENDS ${made})
  add_dependencies(${target} ${rules})
  set_source_files_properties(${made} TARGET_DIRECTORY ${target} PROPERTIES GENERATED TRUE)
  if(arg_EXTERN)
    list(FILTER made INCLUDE REGEX "\\.c$")
    target_sources(${target} PRIVATE ${made})
  endif()
  target_include_directories(${target} ${scope} "${header_dir}")
endfunction()

cmake_policy(POP)
