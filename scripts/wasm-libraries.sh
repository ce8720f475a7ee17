#!/usr/bin/env bash
# Builds the picture libraries for the browser build (web/) from Debian's own
# source packages: zlib, libjpeg-turbo, libpng, giflib and libtiff with the
# codecs Debian's libtiff has (libdeflate, xz-utils' liblzma, zstd, libwebp,
# jbigkit, lerc) and Little CMS (lcms2: embedded colour profiles), static,
# for wasm32 with Debian's emscripten, into
# build/deps/wasm32 (include/, lib/).
#
# Usage: wasm-libraries.sh [REPO_ROOT]
#
# Sources are fetched only through apt, as for windows-libraries.sh
# (scripts/debian-source-packages.sh), into build/deps/wasm32-src; a library
# is rebuilt only when its source version changes.
#
# Emscripten "ports" would download from the internet; these are built here
# instead. The fast PNG path (ISA-L) is left out: in wasm it gains little
# over libpng, and its portable C does not validate as wasm.
set -euo pipefail

root=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd)
script=wasm-libraries
deps=$root/build/deps
prefix=$deps/wasm32
stamps=$deps/stamps-wasm32
logs=$deps/logs-wasm32
sources=$deps/wasm32-src
work=$deps/work-wasm32
# Its own apt lists, so that it can run beside windows-libraries.sh.
apt_dir=$deps/apt-wasm32
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8

# Build order matters: libpng and libtiff link the installed zlib, libtiff
# the installed libjpeg-turbo and codecs.
libraries=(zlib libdeflate xz-utils libzstd libwebp jbigkit lerc libjpeg-turbo libpng1.6 giflib tiff lcms2 libde265 libheif)

source "$root/scripts/debian-source-packages.sh"

# Debian's node does not look in Debian's module folder, where emscripten's
# acorn is.
export NODE_PATH=/usr/share/nodejs
# The same flags as our own code's release build.
cflags="-O3"

installed_file() {
    case $1 in
        zlib) echo "$prefix/lib/libz.a" ;;
        libdeflate) echo "$prefix/lib/libdeflate.a" ;;
        xz-utils) echo "$prefix/lib/liblzma.a" ;;
        libzstd) echo "$prefix/lib/libzstd.a" ;;
        libwebp) echo "$prefix/lib/libwebp.a" ;;
        jbigkit) echo "$prefix/lib/libjbig.a" ;;
        lerc) echo "$prefix/lib/libLerc.a" ;;
        libjpeg-turbo) echo "$prefix/lib/libjpeg.a" ;;
        libpng1.6) echo "$prefix/lib/libpng16.a" ;;
        giflib) echo "$prefix/lib/libgif.a" ;;
        tiff) echo "$prefix/lib/libtiff.a" ;;
        lcms2) echo "$prefix/lib/liblcms2.a" ;;
        libde265) echo "$prefix/lib/libde265.a" ;;
        libheif) echo "$prefix/lib/libheif.a" ;;
    esac
}

# emcmake's emulator for CMake's size checks runs node with a flag node 20
# refuses (exit 9, which check_type_size takes for the size); this one works.
cmake_wasm_build() {
    local name=$1
    shift
    local build=$work/$name source=$sources/$name/tree${subfolder:-}
    rm -rf "$build"
    # The prefix is searched for the libraries built before (the codecs for libtiff).
    emcmake cmake -S "$source" -B "$build" \
          -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_C_FLAGS_RELEASE="$cflags" \
          -DCMAKE_CXX_FLAGS_RELEASE="$cflags -fexceptions" \
          -DCMAKE_FIND_ROOT_PATH="$prefix" \
          -DBUILD_SHARED_LIBS=OFF \
          -DCMAKE_INSTALL_PREFIX="$prefix" \
          -DCMAKE_CROSSCOMPILING_EMULATOR="/usr/bin/node;--no-experimental-fetch" \
          "$@"
    local size
    size=$(sed -n 's/^SIZEOF_[A-Z_]*:INTERNAL=//p' "$build/CMakeCache.txt" | sort -u | tr '\n' ' ')
    for size in $size; do
        case $size in 1|2|4|8|"") ;; *) fail "$name: a size check gave $size (see $build/CMakeCache.txt)" ;; esac
    done
    cmake --build "$build" -j"$jobs"
    cmake --install "$build"
}

# An archive of a package's C files, compiled as they are; emar would keep
# the stale members of an earlier archive, so it is made anew.
archive_of() {
    local name=$1 archive=$2 tree=$sources/$1/tree${subfolder:-} objects=$work/$1 file
    shift 2
    rm -rf "$objects"
    mkdir -p "$objects" "$prefix/include" "$prefix/lib"
    for file in "$@"; do
        emcc -std=gnu99 $cflags -I"$sources/$name/tree" -c "$tree/$file.c" -o "$objects/$file.o"
    done
    rm -f "$prefix/lib/$archive"
    emar rcs "$prefix/lib/$archive" "$objects"/*.o
}

build_zlib() {
    archive_of zlib libz.a adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast \
               inflate inftrees trees uncompr zutil
    install -m 644 "$sources/zlib/tree/zlib.h" "$sources/zlib/tree/zconf.h" "$prefix/include/"
}

# Version 1.14 has only a Makefile, which builds its tools too.
build_libdeflate() {
    subfolder=/lib archive_of libdeflate libdeflate.a adler32 crc32 deflate_compress deflate_decompress \
               gzip_compress gzip_decompress utils zlib_compress zlib_decompress
    install -m 644 "$sources/libdeflate/tree/libdeflate.h" "$prefix/include/"
}

build_xz_utils() {
    # CMake cannot tell the byte order of an emscripten build by itself.
    cmake_wasm_build xz-utils -DENABLE_THREADS=OFF -DCMAKE_C_BYTE_ORDER=LITTLE_ENDIAN
}

build_libzstd() {
    subfolder=/build/cmake cmake_wasm_build libzstd -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF \
          -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF
}

build_libwebp() {
    local tool options=()
    for tool in ANIM_UTILS CWEBP DWEBP GIF2WEBP IMG2WEBP VWEBP WEBPINFO WEBPMUX EXTRAS WEBP_JS; do
        options+=(-DWEBP_BUILD_$tool=OFF)
    done
    cmake_wasm_build libwebp "${options[@]}" -DWEBP_ENABLE_SIMD=OFF -DWEBP_USE_THREAD=OFF
}

# jbigkit's Makefile builds its tools too; the library is these two files.
build_jbigkit() {
    subfolder=/libjbig archive_of jbigkit libjbig.a jbig jbig_ar
    install -m 644 "$sources/jbigkit/tree/libjbig/jbig.h" "$sources/jbigkit/tree/libjbig/jbig_ar.h" "$prefix/include/"
}

build_lerc() {
    cmake_wasm_build lerc
}

build_libjpeg_turbo() {
    cmake_wasm_build libjpeg-turbo -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
}

build_libpng1_6() {
    cmake_wasm_build libpng1.6 -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
          -DPNG_HARDWARE_OPTIMIZATIONS=OFF \
          -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"
}

build_giflib() {
    archive_of giflib libgif.a dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize
    install -m 644 "$sources/giflib/tree/gif_lib.h" "$prefix/include/"
}

build_tiff() {
    cmake_wasm_build tiff -DBUILD_SHARED_LIBS=OFF \
          -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
          -Dlzma=ON -Dzstd=ON -Dwebp=ON -Djbig=ON -Dlerc=ON -Dlibdeflate=ON -Djpeg=ON -Dzlib=ON \
          -DJPEG_INCLUDE_DIR="$prefix/include" -DJPEG_LIBRARY_RELEASE="$prefix/lib/libjpeg.a" \
          -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"
}

# lcms2's autotools build makes its tools too; the library is its src/*.c.
build_lcms2() {
    local files=()
    mapfile -t files < <(cd "$sources/lcms2/tree/src" && for file in *.c; do echo "${file%.c}"; done)
    cflags="$cflags -I$sources/lcms2/tree/include" subfolder=/src archive_of lcms2 liblcms2.a "${files[@]}"
    install -m 644 "$sources/lcms2/tree/include/lcms2.h" "$prefix/include/"
}

# HEIC: libde265 (HEVC), its library alone, without its x86 SIMD code.
build_libde265() {
    cmake_wasm_build libde265 -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF -DDISABLE_SSE=ON
}

# libheif with libde265 as its one decoder (HEIC; no AV1 decoder, so no
# AVIF), without threads, encoders, examples or plugin loading; pkg-config
# sees only the prefix, or libheif would build its GdkPixbuf loader. Its
# embind bindings of its own API (heif_emscripten.h, included when
# __EMSCRIPTEN__ is defined) are left out by defining that header's guard.
build_libheif() {
    PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH= cmake_wasm_build libheif \
          -DWITH_EXAMPLES=OFF -DENABLE_PLUGIN_LOADING=OFF -DBUILD_TESTING=OFF -DENABLE_MULTITHREADING_SUPPORT=OFF \
          -DWITH_LIBDE265=ON -DWITH_X265=OFF -DWITH_AOM_DECODER=OFF -DWITH_AOM_ENCODER=OFF \
          -DWITH_DAV1D=OFF -DWITH_RAV1E=OFF -DWITH_SvtEnc=OFF -DWITH_FFMPEG_DECODER=OFF \
          -DWITH_JPEG_DECODER=OFF -DWITH_JPEG_ENCODER=OFF -DWITH_OpenJPEG_DECODER=OFF -DWITH_OpenJPEG_ENCODER=OFF \
          -DLIBDE265_INCLUDE_DIR="$prefix/include" -DLIBDE265_LIBRARY="$prefix/lib/libde265.a" \
          -DCMAKE_CXX_FLAGS=-DLIBHEIF_BOX_EMSCRIPTEN_H
}

# A library is built again when its build function or the flags change.
build_recipe() {
    local function=build_${1//[-.]/_}
    declare -f "$function" cmake_wasm_build archive_of
    echo "$cflags"
}

build_library() {
    case $1 in
        zlib) build_zlib ;;
        libdeflate) build_libdeflate ;;
        xz-utils) build_xz_utils ;;
        libzstd) build_libzstd ;;
        libwebp) build_libwebp ;;
        jbigkit) build_jbigkit ;;
        lerc) build_lerc ;;
        libjpeg-turbo) build_libjpeg_turbo ;;
        libpng1.6) build_libpng1_6 ;;
        giflib) build_giflib ;;
        tiff) build_tiff ;;
        lcms2) build_lcms2 ;;
        libde265) build_libde265 ;;
        libheif) build_libheif ;;
    esac
}

check_tools() {
    local tool
    for tool in apt-get apt-cache dpkg-source cmake emcc emar emcmake; do
        command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup.sh"
    done
}

main() {
    check_tools
    mkdir -p "$prefix" "$work"
    provide_libraries
}

main
