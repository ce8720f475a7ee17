# zlvconvert.exe under Wine: the same .zlv bytes as the Linux zlvconvert on
# lossless pictures (skipped when dist/ has no Linux build), and its command
# line's exit codes, messages and atomic output. Included from this folder's
# CMakeLists.txt in the Windows build.

add_executable(zlvconvert_windows_fixtures
  zlvconvert_windows_fixtures.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/driver/fixtures.cpp)
target_include_directories(zlvconvert_windows_fixtures PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e/driver)
target_compile_definitions(zlvconvert_windows_fixtures PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_compile_options(zlvconvert_windows_fixtures PRIVATE -municode)
target_link_libraries(zlvconvert_windows_fixtures PRIVATE zelvane_warnings)
target_link_options(zlvconvert_windows_fixtures PRIVATE -municode -static)
target_link_libraries(zlvconvert_windows_fixtures PRIVATE conversion test_support oriented_test_files)

foreach(part matches-linux cli)
  add_test(NAME zlvconvert_exe_${part}
           COMMAND ${ZELVANE_WINE_SLOT} bash ${CMAKE_CURRENT_SOURCE_DIR}/zlvconvert_windows_test.sh ${part}
                   $<TARGET_FILE:zlvconvert> $<TARGET_FILE:zlvconvert_windows_fixtures>
                   ${ZELVANE_DIST_DIR}/zlvconvert)
  set_tests_properties(zlvconvert_exe_${part} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
  zelvane_wine_tests(zlvconvert_exe_${part})
endforeach()

# Random kills of zlvconvert.exe leave no temporary file (but the one a kill
# can catch unmarked) and no partial output.
add_test(NAME zlvconvert_exe_kill
         COMMAND ${ZELVANE_WINE_SLOT} bash ${CMAKE_CURRENT_SOURCE_DIR}/zlvconvert_kill_test.sh --wine
                 $<TARGET_FILE:zlvconvert> $<TARGET_FILE:zlvconvert_windows_fixtures> 30)
set_tests_properties(zlvconvert_exe_kill PROPERTIES TIMEOUT 300)
zelvane_wine_tests(zlvconvert_exe_kill)

# One picture, one result: the shared corpus through both programs.
add_test(NAME zlvconvert_exe_same_bytes_as_linux
         COMMAND ${ZELVANE_WINE_SLOT} bash ${CMAKE_CURRENT_SOURCE_DIR}/same_bytes_test.sh
                 $<TARGET_FILE:zlvconvert> ${ZELVANE_DIST_DIR}/zlvconvert)
set(ZELVANE_NATIVE_BUILD_DIR ${CMAKE_SOURCE_DIR}/build/native CACHE PATH "The native build, for its test tools")
# COST: the longest Wine entry (about 3 minutes on 2 cores) starts first, so
# that the shorter ones fill the other slots beside it rather than after it.
set_tests_properties(zlvconvert_exe_same_bytes_as_linux PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77 COST 3000
  ENVIRONMENT "ZELVANE_HOSTILE_FILES=${ZELVANE_NATIVE_BUILD_DIR}/tests/decoding/hostile_files")
zelvane_wine_tests(zlvconvert_exe_same_bytes_as_linux)

# A TIFF in each of libtiff's codecs converts, alike in both programs.
add_test(NAME zlvconvert_exe_tiff_codecs_as_linux
         COMMAND ${ZELVANE_WINE_SLOT} bash ${CMAKE_CURRENT_SOURCE_DIR}/tiff_codecs_test.sh
                 $<TARGET_FILE:zlvconvert> ${ZELVANE_DIST_DIR}/zlvconvert)
set_tests_properties(zlvconvert_exe_tiff_codecs_as_linux PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
zelvane_wine_tests(zlvconvert_exe_tiff_codecs_as_linux)

# The console converter links no dialog, message-box or help code.
find_program(MINGW_OBJDUMP NAMES i686-w64-mingw32-objdump)
if(MINGW_OBJDUMP)
  add_test(NAME zlvconvert_exe_imports_no_dialog_code
           COMMAND bash -c "! '${MINGW_OBJDUMP}' -p \"$1\" | grep -E 'DialogBox|MessageBox|HtmlHelp|hhctrl'" _
                   $<TARGET_FILE:zlvconvert>)
  set_tests_properties(zlvconvert_exe_imports_no_dialog_code PROPERTIES
                       FAIL_REGULAR_EXPRESSION "DialogBox|MessageBox|HtmlHelp|hhctrl")
endif()
