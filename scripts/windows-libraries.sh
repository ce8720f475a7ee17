#!/usr/bin/env bash
# Cross-builds the picture libraries for the 32-bit Windows programs from
# Debian's own source packages: libjpeg-turbo, libpng, giflib, libtiff with
# the codecs Debian's libtiff6 has (LZMA, ZSTD, WebP, libdeflate, JBIG,
# LERC) and ISA-L (libisal: its inflate and CRC for the fast PNG path),
# static, for i686 mingw-w64, into build/deps/win32-i686 (include/, lib/).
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
deps=$root/build/deps
apt_dir=$deps/apt
prefix=$deps/win32-i686
stamps=$deps/stamps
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

# Build order matters: tiff links against the installed libjpeg-turbo and codecs.
libraries=(libjpeg-turbo libpng1.6 giflib "${tiff_codecs[@]}" tiff libisal)

fail() {
    echo "windows-libraries: $*" >&2
    exit 1
}

apt_options=(
    -o Dir::Etc::SourceList=/dev/null
    -o Dir::Etc::SourceParts="$apt_dir/parts"
    -o Dir::State::Lists="$apt_dir/lists"
    -o Dir::Cache="$apt_dir/cache"
    -o Acquire::Retries=3
)

# The file whose presence shows a library is installed in the prefix.
installed_file() {
    case $1 in
        libjpeg-turbo) echo "$prefix/lib/libjpeg.a" ;;
        libpng1.6) echo "$prefix/lib/libpng16.a" ;;
        giflib) echo "$prefix/lib/libgif.a" ;;
        tiff) echo "$prefix/lib/libtiff.a" ;;
        libisal) echo "$prefix/lib/libisal.a" ;;
        xz-utils) echo "$prefix/lib/liblzma.a" ;;
        libzstd) echo "$prefix/lib/libzstd.a" ;;
        libwebp) echo "$prefix/lib/libwebp.a" ;;
        libdeflate) echo "$prefix/lib/libdeflate.a" ;;
        jbigkit) echo "$prefix/lib/libjbig.a" ;;
        lerc) echo "$prefix/lib/libLerc.a" ;;
    esac
}

# What a stamp records: the source version, and for tiff the codecs it was
# configured with, so adding one rebuilds it.
stamp_key() {
    local name=$1 version=$2
    if [ "$name" = tiff ]; then
        echo "$version with ${tiff_codecs[*]}"
    else
        echo "$version"
    fi
}

stamp_version() {
    local name=$1
    [ -f "$stamps/$name" ] && [ -f "$(installed_file "$name")" ] && cat "$stamps/$name"
    return 0
}

# deb822 stanzas keep every field but their type, which becomes deb-src.
deb822_as_source() {
    awk 'tolower($0) ~ /^types:/ { print "Types: deb-src"; next }
         { print }' "$1"
}

# One-line entries: "deb [options] uri suite components" becomes "deb-src ...".
one_line_as_source() {
    sed -n -e 's/^[[:space:]]*deb[[:space:]]/deb-src /p' \
           -e '/^[[:space:]]*deb-src[[:space:]]/p' "$1"
}

write_private_sources() {
    rm -rf "$apt_dir/parts"
    mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    local file count=0
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        deb822_as_source "$file" >"$apt_dir/parts/$(basename "$file")"
        count=$((count + 1))
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        one_line_as_source "$file" >"$apt_dir/parts/$(basename "$file" .list)-one-line.list"
        count=$((count + 1))
    done
    [ "$count" -gt 0 ] || fail "no apt sources found in /etc/apt"
}

# Error-Mode=any: a source index that fails to download counts as a failure,
# instead of apt quietly keeping an old list.
update_private_lists() {
    apt-get "${apt_options[@]}" -o APT::Update::Error-Mode=any update
}

# Every version apt offers of source package $1, newest first.
source_versions() {
    local name=$1 version sorted=() i
    while read -r version; do
        sorted+=("$version")
        # Insertion by Debian's own version order, newest first.
        for ((i = ${#sorted[@]} - 1; i > 0; i--)); do
            dpkg --compare-versions "${sorted[i]}" gt "${sorted[i - 1]}" || break
            version=${sorted[i]}; sorted[i]=${sorted[i - 1]}; sorted[i - 1]=$version
        done
    done < <(apt-cache "${apt_options[@]}" showsrc --only-source "$name" |
             awk '/^Package:/ { package = $2 } /^Version:/ && package == "'"$name"'" { print $2 }' |
             sort -u)
    printf '%s\n' "${sorted[@]}"
}

# Downloads into a folder of its own and only then replaces the package's
# folder, so a newer version that is not served leaves the cached sources
# (and the test pictures unpacked from them) in place.
download_source() {
    local name=$1 version=$2 incoming=${sources:?}/$1.incoming
    rm -rf "$incoming"
    mkdir -p "$incoming"
    if ! (cd "$incoming" && apt-get "${apt_options[@]}" source --only-source --download-only "$name=$version"); then
        rm -rf "$incoming"
        return 1
    fi
    rm -rf "${sources:?}/$name"
    mv "$incoming" "$sources/$name"
}

unpack_source() {
    local name=$1 dsc
    dsc=$(ls "$sources/$name"/*.dsc)
    dpkg-source -x "$dsc" "$sources/$name/tree"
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

build_library() {
    local name=$1
    case $name in
        libjpeg-turbo) build_libjpeg_turbo ;;
        libpng1.6) build_libpng1_6 ;;
        giflib) build_giflib ;;
        tiff) build_tiff ;;
        libisal) build_libisal ;;
        xz-utils) build_xz_utils ;;
        libzstd) build_libzstd ;;
        libwebp) build_libwebp ;;
        libdeflate) build_libdeflate ;;
        jbigkit) build_jbigkit ;;
        lerc) build_lerc ;;
    esac
}

# Uses the stamped build when its version is the newest one apt serves;
# otherwise downloads, unpacks and builds the newest that downloads.
# Prints the result line; returns 1 when nothing could be used.
provide_library() {
    local name=$1 log=$logs/$1.log stamped version skipped=()
    stamped=$(stamp_version "$name")
    : >"$log"
    while read -r version; do
        [ -n "$version" ] || continue
        if [ "$(stamp_key "$name" "$version")" = "$stamped" ]; then
            echo "$name $version: cached${skipped:+ (${skipped[*]} not served)}"
            return 0
        fi
        echo "== trying $name $version" >>"$log"
        if download_source "$name" "$version" >>"$log" 2>&1; then
            rm -f "$stamps/$name"
            if ! { unpack_source "$name" && build_library "$name"; } >>"$log" 2>&1 ||
               [ ! -f "$(installed_file "$name")" ]; then
                echo "windows-libraries: building $name $version failed; see $log" >&2
                return 1
            fi
            stamp_key "$name" "$version" >"$stamps/$name"
            echo "== used $name $version" >>"$log"
            echo "$name $version: built${skipped:+ (${skipped[*]} not served)}"
            return 0
        fi
        skipped+=("$version")
    done < <(source_versions "$name")
    if [ -n "$stamped" ]; then
        echo "$name $stamped: cached (no newer source downloaded; see $log)"
        return 0
    fi
    echo "windows-libraries: no source version of $name could be downloaded; see $log" >&2
    return 1
}

use_cache_offline() {
    local name version
    for name in "${libraries[@]}"; do
        [ -n "$(stamp_version "$name")" ] ||
            fail "apt cannot reach the Debian sources (see $logs/apt-update.log) and $name has no earlier build"
    done
    for name in "${libraries[@]}"; do
        version=$(stamp_version "$name")
        echo "$name $version: cached (apt unreachable)"
    done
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
    mkdir -p "$prefix" "$stamps" "$logs" "$sources"
    write_private_sources
    if ! update_private_lists >"$logs/apt-update.log" 2>&1; then
        use_cache_offline
        return 0
    fi
    local name
    for name in "${libraries[@]}"; do
        provide_library "$name" || exit 1
    done
}

main
