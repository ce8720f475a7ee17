#!/usr/bin/env bash
# Cross-builds the picture libraries for the 32-bit Windows programs from
# Debian's own source packages: libjpeg-turbo, libpng, giflib, libtiff with
# the codecs Debian's libtiff6 has (LZMA, ZSTD, WebP, libdeflate, JBIG,
# LERC), ISA-L (libisal: its inflate and CRC for the fast PNG path) and
# Little CMS (lcms2: embedded colour profiles),
# static, for i686 mingw-w64, into build/deps/win32-i686 (include/, lib/).
# zlib comes ready-built from Debian's libz-mingw-w64-dev.
#
# Usage: windows-libraries.sh [REPO_ROOT] [--sources-only]
#   --sources-only  fetches and unpacks the sources alone (their pictures
#                   are the tests' corpus)
#
# Sources are fetched only through apt, with a private configuration under
# build/deps/apt (the machine's Debian sources as deb-src); the system's apt
# configuration, lists and cache are left alone. Each library is taken from
# the cache outside the clone while its source version and recipe stay the
# same (scripts/debian-source-packages.sh); when apt cannot be reached, the
# sources fetched before are used.
set -euo pipefail

root=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd)
only_sources=no
[ "${2:-}" = --sources-only ] && only_sources=yes
script=windows-libraries
target=win32-i686
deps=$root/build/deps
prefix=$deps/win32-i686
logs=$deps/logs
sources=$deps/src
toolchain=$root/cmake/mingw-i686.cmake
mingw_root=/usr/i686-w64-mingw32
mingw_zlib=$mingw_root/lib/libz.a
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8

# libtiff's codecs beside JPEG and zlib: each one's source package, in the
# order libtiff's configuration names them.
#   package     library       libtiff option  built by
#   xz-utils    liblzma.a     lzma            its CMake (liblzma, xz, xzdec)
#   libzstd     libzstd.a     zstd            its CMake in build/cmake, library only
#   libwebp     libwebp.a     webp            its CMake, library only
#   libdeflate  libdeflate.a  libdeflate      lib/*.c and lib/x86/cpu_features.c (1.14 has no CMake)
#   jbigkit     libjbig.a     jbig            libjbig/jbig.c and jbig_ar.c (its Makefile is Unix-only)
#   lerc        libLerc.a     lerc            its CMake (C++; the C API libtiff calls)
# Statically linked on Windows, liblzma and LERC want LZMA_API_STATIC and
# LERC_STATIC where their headers are included (libtiff's codec sources).
tiff_codecs=(xz-utils libzstd libwebp libdeflate jbigkit lerc)

# Each library: its source package, the file it installs in lib/, and the
# libraries it is built against (built first; the others side by side).
libraries=(
    "libjpeg-turbo  libjpeg.a"
    "libpng1.6      libpng16.a"
    "giflib         libgif.a"
    "xz-utils       liblzma.a"
    "libzstd        libzstd.a"
    "libwebp        libwebp.a"
    "libdeflate     libdeflate.a"
    "jbigkit        libjbig.a"
    "lerc           libLerc.a"
    "tiff           libtiff.a      libjpeg-turbo ${tiff_codecs[*]}"
    "libisal        libisal.a"
    "lcms2          liblcms2.a"
    "libde265       libde265.a"
    "libheif        libheif.a      libde265"
)
recipe_helpers=(cmake_cross_build compile_archive)

source "$root/scripts/debian-source-packages.sh"

# The cross compiler, its zlib and the toolchain file shape every build.
tool_versions() {
    i686-w64-mingw32-gcc-posix --version | sed -n 1p
    cmake --version | sed -n 1p
    cat "$toolchain"
    sha256sum "$mingw_zlib" | cut -d' ' -f1
}

# tiff is built anew when its list of codecs changes.
build_recipe() {
    [ "$1" = tiff ] && echo "codecs: ${tiff_codecs[*]}"
    [ "$1" = libheif ] && echo "flags: $heif_flags"
    return 0
}

# cmake_cross_build PACKAGE[/FOLDER] OPTIONS...: FOLDER is where in the
# package's tree its CMakeLists.txt is, when not at the top.
cmake_cross_build() {
    local name=${1%%/*} folder=${1#*/}
    [ "$folder" = "$1" ] && folder=
    shift
    local build=$deps/work/$name
    rm -rf "$build"
    cmake -S "$sources/$name/tree/$folder" -B "$build" \
          -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
          -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_INSTALL_PREFIX="$prefix" \
          "$@"
    cmake --build "$build" -j"$jobs"
    cmake --install "$build"
}

build_libjpeg_turbo() {
    command -v nasm >/dev/null || fail "nasm is missing: libjpeg-turbo would build without its SIMD code"
    cmake_cross_build libjpeg-turbo -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DREQUIRE_SIMD=ON
}

build_libpng1_6() {
    cmake_cross_build libpng1.6 -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
          -DZLIB_INCLUDE_DIR="$mingw_root/include" -DZLIB_LIBRARY="$mingw_zlib"
}

# compile_archive NAME LIBRARY FLAGS... -- SOURCES...: each source (relative
# to the package's tree) compiled with -O2 and FLAGS into lib/LIBRARY.
compile_archive() {
    local name=$1 library=$2 flags=() file
    shift 2
    while [ "$1" != -- ]; do
        flags+=("$1")
        shift
    done
    shift
    local tree=$sources/$name/tree objects=$deps/work/$name
    rm -rf "$objects"
    mkdir -p "$objects" "$prefix/include" "$prefix/lib"
    for file in "$@"; do
        i686-w64-mingw32-gcc-posix -std=gnu99 -O2 "${flags[@]}" -c "$tree/$file" -o "$objects/$(basename "$file" .c).o"
    done
    rm -f "$prefix/lib/$library"
    i686-w64-mingw32-ar rcs "$prefix/lib/$library" "$objects"/*.o
}

# giflib's Makefile builds shared libraries and tools; the library itself is
# these eight files.
build_giflib() {
    compile_archive giflib libgif.a -Wall -- dgif_lib.c egif_lib.c gifalloc.c gif_err.c gif_font.c gif_hash.c \
        openbsd-reallocarray.c quantize.c
    install -m 644 "$sources/giflib/tree/gif_lib.h" "$prefix/include/"
}

build_xz_utils() {
    cmake_cross_build xz-utils -DBUILD_SHARED_LIBS=OFF
}

build_libzstd() {
    cmake_cross_build libzstd/build/cmake -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_PROGRAMS=OFF \
          -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF
}

build_libwebp() {
    local tool options=()
    for tool in ANIM_UTILS CWEBP DWEBP GIF2WEBP IMG2WEBP VWEBP WEBPINFO WEBPMUX EXTRAS LIBWEBPMUX; do
        options+=("-DWEBP_BUILD_$tool=OFF")
    done
    cmake_cross_build libwebp -DBUILD_SHARED_LIBS=OFF -DWEBP_USE_THREAD=OFF "${options[@]}"
}

build_libdeflate() {
    local tree=$sources/libdeflate/tree
    local sources_of=()
    mapfile -t sources_of < <(cd "$tree" && printf '%s\n' lib/*.c lib/x86/cpu_features.c)
    compile_archive libdeflate libdeflate.a -I"$tree" -- "${sources_of[@]}"
    install -m 644 "$tree/libdeflate.h" "$prefix/include/"
}

build_jbigkit() {
    local tree=$sources/jbigkit/tree
    compile_archive jbigkit libjbig.a -- libjbig/jbig.c libjbig/jbig_ar.c
    install -m 644 "$tree/libjbig/jbig.h" "$tree/libjbig/jbig_ar.h" "$prefix/include/"
}

build_lerc() {
    cmake_cross_build lerc -DBUILD_SHARED_LIBS=OFF
}

build_tiff() {
    local lib=$prefix/lib include=$prefix/include
    cmake_cross_build tiff -DBUILD_SHARED_LIBS=OFF \
          -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
          -DCMAKE_C_FLAGS="-DLZMA_API_STATIC -DLERC_STATIC" \
          -Djpeg=ON -Dzlib=ON -Dlzma=ON -Dzstd=ON -Dwebp=ON -Djbig=ON -Dlerc=ON -Dlibdeflate=ON \
          -DJPEG_INCLUDE_DIR="$include" -DJPEG_LIBRARY_RELEASE="$lib/libjpeg.a" \
          -DZLIB_INCLUDE_DIR="$mingw_root/include" -DZLIB_LIBRARY="$mingw_zlib" \
          -DLIBLZMA_INCLUDE_DIR="$include" -DLIBLZMA_LIBRARY_RELEASE="$lib/liblzma.a" \
          -DZSTD_INCLUDE_DIR="$include" -DZSTD_LIBRARY_RELEASE="$lib/libzstd.a" \
          -DWebP_INCLUDE_DIR="$include" -DWebP_LIBRARY_RELEASE="$lib/libwebp.a" \
          -DDeflate_INCLUDE_DIR="$include" -DDeflate_LIBRARY_RELEASE="$lib/libdeflate.a" \
          -DJBIG_INCLUDE_DIR="$include" -DJBIG_LIBRARY_RELEASE="$lib/libjbig.a" \
          -DLERC_INCLUDE_DIR="$include" -DLERC_LIBRARY_RELEASE="$lib/libLerc.a"
    # A codec found missing is left out by libtiff's configuration, quietly.
    local codec
    for codec in ZLIB libdeflate JPEG "ISO JBIG" LERC LZMA2 ZSTD WEBP; do
        grep -q "  $codec support: *Requested:ON Availability:TRUE Support:TRUE" "$logs/tiff.log" ||
            fail "libtiff was configured without $codec; see $logs/tiff.log"
    done
}

# ISA-L's assembly is x86-64 only; for i686 its build takes the portable C
# versions, these files for inflate and the CRCs (its deflate comes along,
# as the inflate's sources share its tables). Its byte swaps are named for
# the compilers it knows, not 32-bit mingw, so they are named here.
build_libisal() {
    local tree=$sources/libisal/tree file
    compile_archive libisal libisal.a -I"$tree/include" -I"$tree/igzip" \
        -Disal_bswap16=__builtin_bswap16 -Disal_bswap32=__builtin_bswap32 -Disal_bswap64=__builtin_bswap64 -- \
        igzip/igzip.c igzip/hufftables_c.c igzip/igzip_base.c igzip/igzip_icf_base.c igzip/adler32_base.c \
        igzip/flatten_ll.c igzip/encode_df.c igzip/igzip_icf_body.c igzip/huff_codes.c igzip/igzip_inflate.c \
        igzip/igzip_base_aliases.c igzip/proc_heap_base.c crc/crc_base.c crc/crc64_base.c crc/crc_base_aliases.c
    mkdir -p "$prefix/include/isa-l"
    for file in igzip_lib.h crc.h crc64.h types.h; do
        install -m 644 "$tree/include/$file" "$prefix/include/isa-l/"
    done
}

# lcms2's autotools build makes its tools and a DLL too; the library is its
# src/*.c, and lcms2.h (lcms2_plugin.h is for plugins, not needed here).
# SSE2 arithmetic, as on x86-64 and in wasm: every program must give the same
# bytes, and x87's wider intermediates may round a table differently (for a
# matrix profile such as Adobe RGB they do not: all 2^24 colours come out
# alike in the three builds either way).
build_lcms2() {
    local tree=$sources/lcms2/tree
    local sources_of=()
    mapfile -t sources_of < <(cd "$tree" && printf '%s\n' src/*.c)
    compile_archive lcms2 liblcms2.a -I"$tree/include" -msse2 -mfpmath=sse -- "${sources_of[@]}"
    install -m 644 "$tree/include/lcms2.h" "$prefix/include/"
}

# libheif's YCbCr to RGB conversion is in floats: SSE2 arithmetic, as on
# x86-64, so that every program gives the same bytes (x87's wider
# intermediates round some pixels a level apart).
heif_flags="-DLIBDE265_STATIC_BUILD -msse2 -mfpmath=sse"

# HEIC: libde265 (HEVC), static, its library alone (no tools, no SDL).
build_libde265() {
    cmake_cross_build libde265 -DBUILD_SHARED_LIBS=OFF -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF
}

# libheif with libde265 as its one decoder: HEIC. No AV1 decoder is built
# for Windows (dav1d builds with meson, libaom is large), so AVIF is left
# out of this build; no encoders, examples or plugin loading. pkg-config
# sees only the prefix, or libheif would build its GdkPixbuf loader against
# the machine's own GdkPixbuf.
build_libheif() {
    PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH= cmake_cross_build libheif -DBUILD_SHARED_LIBS=OFF -DWITH_EXAMPLES=OFF -DENABLE_PLUGIN_LOADING=OFF \
          -DWITH_LIBDE265=ON -DWITH_X265=OFF -DWITH_AOM_DECODER=OFF -DWITH_AOM_ENCODER=OFF \
          -DWITH_DAV1D=OFF -DWITH_RAV1E=OFF -DWITH_SvtEnc=OFF -DWITH_FFMPEG_DECODER=OFF \
          -DWITH_JPEG_DECODER=OFF -DWITH_JPEG_ENCODER=OFF -DWITH_OpenJPEG_DECODER=OFF -DWITH_OpenJPEG_ENCODER=OFF \
          -DBUILD_TESTING=OFF -DENABLE_MULTITHREADING_SUPPORT=OFF \
          -DLIBDE265_INCLUDE_DIR="$prefix/include" -DLIBDE265_LIBRARY="$prefix/lib/libde265.a" \
          -DCMAKE_C_FLAGS="$heif_flags" -DCMAKE_CXX_FLAGS="$heif_flags"
}

check_tools() {
    local tool
    for tool in apt-get apt-cache dpkg-source cmake i686-w64-mingw32-gcc-posix i686-w64-mingw32-ar; do
        command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup.sh"
    done
    [ -f "$mingw_zlib" ] || fail "$mingw_zlib is missing: install libz-mingw-w64-dev (scripts/setup.sh)"
}

main() {
    check_tools
    if [ $only_sources = yes ]; then provide_sources; else provide_libraries; fi
}

main
