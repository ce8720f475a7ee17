# zlvconvert as a Windows console program: zlvconvert_core (which decodes
# through the decoding library, as the dialog does), its outputs saved
# through the framework's CReplacingFile, a UTF-16 console stream, and a
# wmain. Included by tools/CMakeLists.txt on WIN32.

if(NOT TARGET framework)
  return()
endif()

add_library(zlvconvert_windows STATIC
  zlvconvert/console_stream_windows.cpp
  zlvconvert/atomic_output_windows.cpp)
target_link_libraries(zlvconvert_windows PUBLIC zlvconvert_core framework)
target_link_libraries(zlvconvert_windows PRIVATE zelvane_warnings)

add_executable(zlvconvert zlvconvert/main_windows.cpp)
target_link_libraries(zlvconvert PRIVATE zlvconvert_windows)
target_compile_options(zlvconvert PRIVATE -municode)
target_link_libraries(zlvconvert PRIVATE zelvane_warnings)
# A console program (no -mwindows) entered at wmain; -static comes from the toolchain.
target_link_options(zlvconvert PRIVATE -municode -static)
add_custom_command(TARGET zlvconvert POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZELVANE_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:zlvconvert> ${ZELVANE_DIST_DIR}/)
