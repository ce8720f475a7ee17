# The picture libraries the decoders use, as one INTERFACE target,
# zelvane_picture_libraries, carrying their include directories and libraries:
# libjpeg-turbo, libpng, giflib, libtiff (for Windows with its codecs),
# libwebp with its demuxer (WebP files; also one of libtiff's codecs) and
# zlib, Little CMS (lcms2) for embedded colour profiles, and ISA-L for the
# fast PNG path where it is found; natively also libheif (HEIC, AVIF) and
# libjxl (JPEG XL), whose readers are compiled in where ZELVANE_HEIF and
# ZELVANE_JPEG_XL are defined (the other builds name those formats as not
# supported).
#
# Natively they are Debian's -dev packages, found with find_package. For the
# 32-bit Windows build they are the static cross-builds that
# scripts/windows-libraries.sh makes from Debian's source packages into
# ZELVANE_WINDOWS_LIBRARIES, plus the static zlib of libz-mingw-w64-dev.
include_guard(GLOBAL)

function(zelvane_find_native_picture_libraries target)
  find_package(JPEG REQUIRED)
  find_package(PNG REQUIRED)
  find_package(GIF REQUIRED)
  find_package(TIFF REQUIRED)
  find_package(ZLIB REQUIRED)
  # Debian's libwebp-dev: the decoder and the demuxer (animations, chunks).
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ZELVANE_WEBP REQUIRED IMPORTED_TARGET libwebpdemux libwebp)
  # Debian's liblcms2-dev: embedded colour profiles.
  pkg_check_modules(ZELVANE_LCMS2 REQUIRED IMPORTED_TARGET lcms2)
  target_link_libraries(${target} INTERFACE TIFF::TIFF PNG::PNG JPEG::JPEG GIF::GIF PkgConfig::ZELVANE_WEBP
                        PkgConfig::ZELVANE_LCMS2 ZLIB::ZLIB)
  # HEIC and AVIF through Debian's libheif-dev (with libde265 for HEVC and
  # dav1d and libaom for AV1), JPEG XL through libjxl-dev.
  pkg_check_modules(ZELVANE_HEIF REQUIRED IMPORTED_TARGET libheif)
  pkg_check_modules(ZELVANE_JXL REQUIRED IMPORTED_TARGET libjxl)
  target_link_libraries(${target} INTERFACE PkgConfig::ZELVANE_HEIF PkgConfig::ZELVANE_JXL)
  target_compile_definitions(${target} INTERFACE ZELVANE_HEIF=1 ZELVANE_AVIF=1 ZELVANE_JPEG_XL=1)
endfunction()

# Sets ${out_var} to ${folder}/${file}, failing with ${hint} when it is not
# there. An exact path, not a search: neither the toolchain's search roots nor
# a shared import library may stand in for the static archive.
function(zelvane_static_library out_var folder file hint)
  if(NOT EXISTS "${folder}/${file}")
    message(FATAL_ERROR "${file} is not in ${folder}. ${hint}")
  endif()
  set(${out_var} "${folder}/${file}" PARENT_SCOPE)
endfunction()

function(zelvane_find_windows_picture_libraries target)
  set(prefix "${ZELVANE_WINDOWS_LIBRARIES}")
  set(remedy "Run scripts/windows-libraries.sh, which builds the picture libraries into build/deps/win32-i686, and pass that folder as -DZELVANE_WINDOWS_LIBRARIES=<folder> (scripts/build.sh does both).")
  if(NOT IS_DIRECTORY "${prefix}/include" OR NOT IS_DIRECTORY "${prefix}/lib")
    message(FATAL_ERROR "The Windows picture libraries are missing: ZELVANE_WINDOWS_LIBRARIES is '${prefix}'. ${remedy}")
  endif()
  foreach(header jpeglib.h png.h gif_lib.h tiffio.h webp/decode.h webp/demux.h lcms2.h)
    if(NOT EXISTS "${prefix}/include/${header}")
      message(FATAL_ERROR "${header} is not in ${prefix}/include. ${remedy}")
    endif()
  endforeach()

  zelvane_static_library(tiff_library "${prefix}/lib" libtiff.a "${remedy}")
  zelvane_static_library(png_library "${prefix}/lib" libpng16.a "${remedy}")
  zelvane_static_library(jpeg_library "${prefix}/lib" libjpeg.a "${remedy}")
  zelvane_static_library(gif_library "${prefix}/lib" libgif.a "${remedy}")
  # WebP files: libwebp's demuxer, which needs libwebp (among the codecs).
  zelvane_static_library(webpdemux_library "${prefix}/lib" libwebpdemux.a "${remedy}")
  # Embedded colour profiles.
  zelvane_static_library(lcms2_library "${prefix}/lib" liblcms2.a "${remedy}")
  # libtiff's codecs, as Debian's libtiff has them (LERC is C++).
  set(tiff_codec_libraries)
  foreach(codec libwebp.a libzstd.a liblzma.a libLerc.a libjbig.a libdeflate.a)
    zelvane_static_library(codec_library "${prefix}/lib" ${codec} "${remedy}")
    list(APPEND tiff_codec_libraries "${codec_library}")
  endforeach()
  # HEIC: libheif with libde265 (no AV1 decoder, so no AVIF, and no libjxl
  # yet for Windows).
  zelvane_static_library(heif_library "${prefix}/lib" libheif.a "${remedy}")
  zelvane_static_library(de265_library "${prefix}/lib" libde265.a "${remedy}")
  target_compile_definitions(${target} INTERFACE ZELVANE_HEIF=1 LIBHEIF_STATIC_BUILD LIBDE265_STATIC_BUILD)
  # The mingw folder also holds libz.dll.a, which would need zlib1.dll at run time.
  zelvane_static_library(zlib_library "/usr/i686-w64-mingw32/lib" libz.a
                         "Install Debian's libz-mingw-w64-dev (scripts/setup.sh does).")

  target_include_directories(${target} SYSTEM INTERFACE "${prefix}/include")
  # Static archives resolve left to right: libtiff needs its codecs, libjpeg
  # and zlib, libpng needs zlib, so zlib comes last.
  target_link_libraries(${target} INTERFACE
    "${heif_library}"
    "${de265_library}"
    "${tiff_library}"
    "${webpdemux_library}"
    ${tiff_codec_libraries}
    "${png_library}"
    "${jpeg_library}"
    "${gif_library}"
    "${lcms2_library}"
    "${zlib_library}")
endfunction()

# The browser build: the static wasm32 builds scripts/wasm-libraries.sh makes
# from the same source packages, zlib among them, and libtiff's codecs
# (those of Debian's libtiff) after libtiff, which needs them.
function(zelvane_find_wasm_picture_libraries target)
  set(prefix "${ZELVANE_WASM_LIBRARIES}")
  set(remedy "Run scripts/wasm-libraries.sh, which builds the picture libraries into build/deps/wasm32 (scripts/build-web.sh does).")
  foreach(header jpeglib.h png.h gif_lib.h tiffio.h zlib.h webp/decode.h webp/demux.h lcms2.h)
    if(NOT EXISTS "${prefix}/include/${header}")
      message(FATAL_ERROR "${header} is not in ${prefix}/include. ${remedy}")
    endif()
  endforeach()
  set(libraries)
  # No HEIC, AVIF or JPEG XL here: libheif built by emscripten's clang gave
  # some 10-bit HEICs other bytes than the Linux and Windows builds, and the
  # programs must agree byte for byte (the readers name the format instead).
  foreach(file libtiff.a libwebpdemux.a libLerc.a libwebp.a libzstd.a liblzma.a libjbig.a
               libdeflate.a libpng16.a libjpeg.a libgif.a liblcms2.a libz.a)
    zelvane_static_library(library "${prefix}/lib" ${file} "${remedy}")
    list(APPEND libraries "${library}")
  endforeach()
  target_include_directories(${target} SYSTEM INTERFACE "${prefix}/include")
  target_link_libraries(${target} INTERFACE ${libraries})
endfunction()

if(EMSCRIPTEN)
  set(ZELVANE_WASM_LIBRARIES "${CMAKE_SOURCE_DIR}/build/deps/wasm32" CACHE PATH
      "Prefix holding the static wasm32 builds of the picture libraries (scripts/wasm-libraries.sh)")
endif()
if(WIN32)
  set(ZELVANE_WINDOWS_LIBRARIES "${CMAKE_SOURCE_DIR}/build/deps/win32-i686" CACHE PATH
      "Prefix holding the static Windows builds of the picture libraries (scripts/windows-libraries.sh)")
endif()

add_library(zelvane_picture_libraries INTERFACE)
if(WIN32)
  zelvane_find_windows_picture_libraries(zelvane_picture_libraries)
elseif(EMSCRIPTEN)
  zelvane_find_wasm_picture_libraries(zelvane_picture_libraries)
else()
  zelvane_find_native_picture_libraries(zelvane_picture_libraries)
endif()

# The fast PNG path (decoding/png_fast_reader.cpp) in every program, with
# ISA-L's inflate natively (Debian's libisal-dev) and zlib's, which libpng
# links anyway, for Windows and the browser: ISA-L's assembly is x86-64
# only, and its portable C is slower than zlib (a 6000 x 4000 PNG: 0.86 s
# against 0.55 s under Wine) and does not validate as wasm. OFF, every PNG
# goes to libpng.
function(zelvane_find_isal)
  find_path(ZELVANE_ISAL_INCLUDE_DIR isa-l/igzip_lib.h)
  find_library(ZELVANE_ISAL_LIBRARY isal)
  if(NOT ZELVANE_ISAL_INCLUDE_DIR OR NOT ZELVANE_ISAL_LIBRARY)
    return()
  endif()
  add_library(zelvane_isal UNKNOWN IMPORTED GLOBAL)
  set_target_properties(zelvane_isal PROPERTIES
    IMPORTED_LOCATION "${ZELVANE_ISAL_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${ZELVANE_ISAL_INCLUDE_DIR}")
endfunction()

option(ZELVANE_PNG_FAST_PATH "Decode the common PNGs with our own unfilter over ISA-L's or zlib's inflate" ON)
# zlib natively too, to test the inflate the other programs use.
option(ZELVANE_PNG_FAST_PATH_ZLIB "The fast PNG path with zlib's inflate even where ISA-L is found" OFF)
if(ZELVANE_PNG_FAST_PATH)
  target_compile_definitions(zelvane_picture_libraries INTERFACE ZELVANE_PNG_FAST_PATH=1)
  if(NOT WIN32 AND NOT EMSCRIPTEN AND NOT ZELVANE_PNG_FAST_PATH_ZLIB)
    zelvane_find_isal()
  endif()
  if(TARGET zelvane_isal)
    target_link_libraries(zelvane_picture_libraries INTERFACE zelvane_isal)
    target_compile_definitions(zelvane_picture_libraries INTERFACE ZELVANE_PNG_INFLATE_ISAL=1)
    set(inflate "ISA-L")
  else()
    set(inflate "zlib")
  endif()
  message(STATUS "Fast PNG path: ON, ${inflate}'s inflate")
else()
  message(STATUS "Fast PNG path: OFF")
endif()
