# The sources of the pipeline library, for its CMakeLists.txt and for builds
# of their own that compile them (fuzz/).
set(zelvane_pipeline_sources
  ${CMAKE_CURRENT_LIST_DIR}/conversion_job.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fitted_picture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_converter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_option_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/option_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_formats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panel_converter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_converter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zlv_input.cpp)
