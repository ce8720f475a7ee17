# The sources of the conversion library, for its CMakeLists.txt and for
# builds of their own that compile them (fuzz/).
set(zelvane_conversion_sources
  ${CMAKE_CURRENT_LIST_DIR}/picture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preview_size.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resample.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lcd_bitmap_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lcd_bitmap_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dither.cpp
  ${CMAKE_CURRENT_LIST_DIR}/orientation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_turn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panel_faults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pixel_font.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_card.cpp
  ${CMAKE_CURRENT_LIST_DIR}/level_rounding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wiring_sheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/c_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panel_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panel_format_faults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panel_preset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panel_test_card.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panel_wiring_sheet.cpp)
