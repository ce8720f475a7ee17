# The platform-free sources of the decoding library, for its CMakeLists.txt
# and for builds of their own that compile them (fuzz/); the platform's
# decoder (pixbuf_picture_decoder.cpp, windows/) is added by each.
set(zelvane_decoding_sources
  ${CMAKE_CURRENT_LIST_DIR}/bmp_picture_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/colour_profile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exif_orientation.cpp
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
  # The fast PNG path: its reader (and hand-over to libpng), the chunks up
  # to the image data, the image data's inflate, its row batches (the
  # inflate thread) and the unfilter.
  ${CMAKE_CURRENT_LIST_DIR}/png_fast_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_fast_chunks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_fast_image_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_fast_row_batches.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_fast_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_picture_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pnm_picture_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stored_rows_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tga_picture_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tiff_picture_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webp_picture_reader.cpp
  # A picture as PNG bytes, by libpng, for the outputs and the tests.
  ${CMAKE_CURRENT_LIST_DIR}/png_writer.cpp)
