# Sourced by the scripts that build third-party libraries from Debian's own
# source packages (windows-libraries.sh, wasm-libraries.sh): fetching through
# a private apt configuration, unpacking, and a build stamp per library.
#
# The caller sets, before calling any function:
#   script      its name, for messages
#   deps        build/deps; the private apt configuration is $deps/apt (or $apt_dir)
#   sources     where each package is downloaded and unpacked ($sources/NAME/tree)
#   stamps      one file per library holding the version built
#   logs        one log per library
#   libraries   the source package names, in build order
#   apt_etc     optionally, where the system's sources are read (/etc/apt)
# and defines installed_file NAME (the file whose presence shows NAME is
# built) and build_library NAME; optionally build_recipe NAME, text that
# changes when the way NAME is built changes (its stamp then no longer holds).
#
# The system's apt configuration, lists and cache are left alone. Each library
# is rebuilt only when the chosen source version differs from its stamp; when
# apt cannot be reached, complete earlier builds are reused.

apt_dir=${apt_dir:-$deps/apt}
apt_etc=${apt_etc:-/etc/apt}
apt_options=(
    -o Dir::Etc::SourceList=/dev/null
    -o Dir::Etc::SourceParts="$apt_dir/parts"
    -o Dir::State::Lists="$apt_dir/lists"
    -o Dir::Cache="$apt_dir/cache"
    -o Acquire::Retries=3
)

fail() {
    echo "$script: $*" >&2
    exit 1
}

recipe_of() {
    if declare -F build_recipe >/dev/null; then build_recipe "$1" | md5sum | cut -d' ' -f1; fi
}

# The stamp's version, when the library is installed and built as it is now.
stamp_version() {
    local name=$1
    [ -f "$stamps/$name" ] && [ -f "$(installed_file "$name")" ] || return 0
    [ "$(sed -n 2p "$stamps/$name")" = "$(recipe_of "$name")" ] || return 0
    sed -n 1p "$stamps/$name"
}

# deb822 stanzas keep every field but their type, which becomes deb-src.
deb822_as_source() {
    awk 'tolower($0) ~ /^types:/ { print "Types: deb-src"; next }
         { print }' "$1"
}

# One-line entries: "deb [options] uri suite components" becomes "deb-src
# ...", and a deb-src entry stays; each entry once, as apt warns of every
# source configured twice.
one_line_as_source() {
    sed -n -e 's/^[[:space:]]*deb\(-src\)\{0,1\}[[:space:]]\{1,\}/deb-src /p' "$1" | awk '!seen[$0]++'
}

write_private_sources() {
    rm -rf "$apt_dir/parts"
    mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    local file count=0
    for file in "$apt_etc"/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        deb822_as_source "$file" >"$apt_dir/parts/$(basename "$file")"
        count=$((count + 1))
    done
    for file in "$apt_etc"/sources.list "$apt_etc"/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        one_line_as_source "$file" >"$apt_dir/parts/$(basename "$file" .list)-one-line.list"
        count=$((count + 1))
    done
    [ "$count" -gt 0 ] || fail "no apt sources found in $apt_etc"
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

# Uses the stamped build when its version is the newest one apt serves;
# otherwise downloads, unpacks and builds the newest that downloads.
# Prints the result line; returns 1 when nothing could be used.
provide_library() {
    local name=$1 log=$logs/$1.log stamped version skipped=()
    stamped=$(stamp_version "$name")
    : >"$log"
    while read -r version; do
        [ -n "$version" ] || continue
        if [ "$version" = "$stamped" ]; then
            echo "$name $version: cached${skipped:+ (${skipped[*]} not served)}"
            return 0
        fi
        echo "== trying $name $version" >>"$log"
        if download_source "$name" "$version" >>"$log" 2>&1; then
            rm -f "$stamps/$name"
            if ! { unpack_source "$name" && build_library "$name"; } >>"$log" 2>&1 ||
               [ ! -f "$(installed_file "$name")" ]; then
                echo "$script: building $name $version failed; see $log" >&2
                return 1
            fi
            printf '%s\n' "$version" $(recipe_of "$name") >"$stamps/$name"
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
    echo "$script: no source version of $name could be downloaded; see $log" >&2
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

# Every library of $libraries, from the stamped builds or built anew.
provide_libraries() {
    mkdir -p "$stamps" "$logs" "$sources"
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
