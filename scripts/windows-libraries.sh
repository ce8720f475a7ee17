#!/usr/bin/env bash
# Cross-builds the picture libraries for the 32-bit Windows programs from
# Debian's own source packages: libjpeg-turbo, libpng, giflib, libtiff and
# ISA-L (libisal: its inflate and CRC for the fast PNG path), static, for
# i686 mingw-w64, into build/deps/win32-i686 (include/, lib/).
# zlib comes ready-built from Debian's libz-mingw-w64-dev.
#
# Usage: windows-libraries.sh [REPO_ROOT]
#
# Sources are fetched only through apt, with a private configuration under
# build/deps/apt (the machine's Debian sources as deb-src); the system's apt
# configuration, lists and cache are left alone. Each library is rebuilt only
# when the chosen source version differs from the one recorded in its stamp;
# when apt cannot be reached, complete earlier builds are reused.
set -euo pipefail

root=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd)
script=windows-libraries
deps=$root/build/deps
prefix=$deps/win32-i686
stamps=$deps/stamps
logs=$deps/logs
sources=$deps/src
toolchain=$root/cmake/mingw-i686.cmake
mingw_root=/usr/i686-w64-mingw32
mingw_zlib=$mingw_root/lib/libz.a
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8

# Build order matters: tiff links against the installed libjpeg-turbo.
libraries=(libjpeg-turbo libpng1.6 giflib tiff libisal)

source "$root/scripts/debian-source-packages.sh"

# The file whose presence shows a library is installed in the prefix.
installed_file() {
    case $1 in
        libjpeg-turbo) echo "$prefix/lib/libjpeg.a" ;;
        libpng1.6) echo "$prefix/lib/libpng16.a" ;;
        giflib) echo "$prefix/lib/libgif.a" ;;
        tiff) echo "$prefix/lib/libtiff.a" ;;
        libisal) echo "$prefix/lib/libisal.a" ;;
    esac
}

cmake_cross_build() {
    local name=$1
    shift
    local build=$deps/work/$name
    rm -rf "$build"
    cmake -S "$sources/$name/tree" -B "$build" \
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

# giflib's Makefile builds shared libraries and tools; the library itself is
# these eight files.
build_giflib() {
    local tree=$sources/giflib/tree objects=$deps/work/giflib file
    rm -rf "$objects"
    mkdir -p "$objects" "$prefix/include" "$prefix/lib"
    for file in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
        i686-w64-mingw32-gcc-posix -std=gnu99 -O2 -Wall -c "$tree/$file.c" -o "$objects/$file.o"
    done
    rm -f "$prefix/lib/libgif.a"
    i686-w64-mingw32-ar rcs "$prefix/lib/libgif.a" "$objects"/*.o
    install -m 644 "$tree/gif_lib.h" "$prefix/include/"
}

build_tiff() {
    cmake_cross_build tiff -DBUILD_SHARED_LIBS=OFF \
          -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
          -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Djbig=OFF -Dlerc=OFF -Dlibdeflate=OFF \
          -Djpeg=ON -Dzlib=ON \
          -DJPEG_INCLUDE_DIR="$prefix/include" -DJPEG_LIBRARY_RELEASE="$prefix/lib/libjpeg.a" \
          -DZLIB_INCLUDE_DIR="$mingw_root/include" -DZLIB_LIBRARY="$mingw_zlib"
}

# ISA-L's assembly is x86-64 only; for i686 its build takes the portable C
# versions, these files for inflate and the CRCs (its deflate comes along,
# as the inflate's sources share its tables). Its byte swaps are named for
# the compilers it knows, not 32-bit mingw, so they are named here.
build_libisal() {
    local tree=$sources/libisal/tree objects=$deps/work/libisal file
    rm -rf "$objects"
    mkdir -p "$objects" "$prefix/include/isa-l" "$prefix/lib"
    for file in igzip/igzip igzip/hufftables_c igzip/igzip_base igzip/igzip_icf_base igzip/adler32_base \
                igzip/flatten_ll igzip/encode_df igzip/igzip_icf_body igzip/huff_codes igzip/igzip_inflate \
                igzip/igzip_base_aliases igzip/proc_heap_base crc/crc_base crc/crc64_base crc/crc_base_aliases; do
        i686-w64-mingw32-gcc-posix -std=gnu99 -O2 -I"$tree/include" -I"$tree/igzip" \
            -Disal_bswap16=__builtin_bswap16 -Disal_bswap32=__builtin_bswap32 -Disal_bswap64=__builtin_bswap64 \
            -c "$tree/$file.c" -o "$objects/$(basename "$file").o"
    done
    rm -f "$prefix/lib/libisal.a"
    i686-w64-mingw32-ar rcs "$prefix/lib/libisal.a" "$objects"/*.o
    for file in igzip_lib.h crc.h crc64.h types.h; do
        install -m 644 "$tree/include/$file" "$prefix/include/isa-l/"
    done
}

build_library() {
    local name=$1
    case $name in
        libjpeg-turbo) build_libjpeg_turbo ;;
        libpng1.6) build_libpng1_6 ;;
        giflib) build_giflib ;;
        tiff) build_tiff ;;
        libisal) build_libisal ;;
    esac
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
    mkdir -p "$prefix"
    provide_libraries
}

main
