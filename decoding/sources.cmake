# The platform-free sources of the decoding library, for its CMakeLists.txt
# and for builds of their own that compile them (fuzz/); the platform's
# decoder (pixbuf_picture_decoder.cpp, windows/) is added by each.
set(zelvane_decoding_sources
  ${CMAKE_CURRENT_LIST_DIR}/bmp_picture_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exif_orientation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fitted_picture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gif_animation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gif_picture_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gif_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/heif_picture_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_picture_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jxl_picture_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_budget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_fast_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_picture_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pnm_picture_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stored_rows_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tga_picture_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tiff_picture_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webp_picture_reader.cpp
  # A picture as PNG bytes, by libpng, for the outputs and the tests.
  ${CMAKE_CURRENT_LIST_DIR}/png_writer.cpp)
