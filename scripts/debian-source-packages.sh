# Sourced by the scripts that build third-party libraries from Debian's own
# source packages (windows-libraries.sh, wasm-libraries.sh): fetching through
# a private apt configuration, unpacking, building each library as soon as
# the ones it needs are built, side by side, and a cache of the builds
# outside the clone.
#
# The caller sets, before calling provide_libraries:
#   script      its name, for messages
#   target      the platform built for (wasm32, win32-i686): the cache's folder
#   deps        build/deps; the private apt configuration is $deps/apt (or $apt_dir)
#   prefix      where the libraries are gathered (include/, lib/)
#   sources     where each package is unpacked ($sources/NAME/tree), for the
#               builds and for the tests' pictures
#   logs        one log per library
#   libraries   one entry per library: "NAME INSTALLED_FILE [NEEDS...]", NAME
#               its source package, INSTALLED_FILE the file (under lib/)
#               whose presence shows it is built, NEEDS the libraries it is
#               built against; it is built by the function build_NAME (with
#               - and . as _), which installs into $prefix and finds there
#               what it needs
#   recipe_helpers  the functions the build functions call, part of the recipe
# Each build runs with errexit: its first failing command fails it.
#   apt_etc     optionally, where the system's sources are read (/etc/apt)
# and defines tool_versions (the compilers' and tools' versions); optionally
# build_recipe NAME, text that changes when the way NAME is built changes.
#
# The cache (ZELVANE_CACHE_DIR, by default $XDG_CACHE_HOME/zelvane or
# ~/.cache/zelvane) keeps the downloaded source packages by version, and each
# library's installed files under a key: its source version, the text of its
# build function and helpers, the tools' versions and the keys of what it
# needs. An entry is written beside its place and renamed into it, whole; one
# whose files do not match its manifest is built again. A run without a
# cache builds everything, as on a new machine. The system's apt
# configuration, lists and cache are left alone; when apt cannot be reached,
# the sources already unpacked or cached are used.

apt_dir=${apt_dir:-$deps/apt}
apt_etc=${apt_etc:-/etc/apt}
apt_options=(
    -o Dir::Etc::SourceList=/dev/null
    -o Dir::Etc::SourceParts="$apt_dir/parts"
    -o Dir::State::Lists="$apt_dir/lists"
    -o Dir::Cache="$apt_dir/cache"
    -o Acquire::Retries=3
)
cache_root=${ZELVANE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zelvane}
# Written in place of the build's own prefix in the installed text files
# (pkg-config and CMake files), and put back where they are gathered.
prefix_mark=@ZELVANE_LIBRARY_PREFIX@

fail() {
    echo "$script: $*" >&2
    exit 1
}

library_field() {
    local entry
    for entry in "${libraries[@]}"; do
        read -r -a entry <<<"$entry"
        [ "${entry[0]}" = "$1" ] || continue
        case $2 in
            file) echo "${entry[1]}" ;;
            needs) echo "${entry[@]:2}" ;;
        esac
        return 0
    done
    fail "no library $1 in the list"
}

library_names() {
    local entry
    for entry in "${libraries[@]}"; do echo "${entry%% *}"; done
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

# The cached download of a source package's version, when it is whole
# (apt-get finished, and dpkg-source checks its files against the .dsc).
cached_source() {
    local folder=$cache_root/sources/$1/$2
    [ -f "$folder/.complete" ] && echo "$folder"
}

# Downloads into a folder beside the cache's place and renames it into place
# only when apt-get has finished, so that the place is never half-written.
download_source() {
    local name=$1 version=$2 place=$cache_root/sources/$1/$2 incoming
    mkdir -p "$cache_root/sources/$name"
    incoming=$(mktemp -d "$cache_root/sources/$name/.incoming.XXXXXX")
    if ! (cd "$incoming" && apt-get "${apt_options[@]}" source --only-source --download-only "$name=$version"); then
        rm -rf "$incoming"
        return 1
    fi
    touch "$incoming/.complete"
    # A rename onto a folder that is there fails: the other script's download
    # of the same version, beside this one, came first and stays.
    mv -T "$incoming" "$place" 2>/dev/null || rm -rf "$incoming"
    [ -f "$place/.complete" ]
}

# Unpacks a cached download into $sources/NAME/tree, unless that version is
# unpacked there already. A download dpkg-source refuses is dropped from
# the cache.
unpack_source() {
    local name=$1 version=$2 folder
    [ -f "$sources/$name/.version" ] && [ "$(cat "$sources/$name/.version")" = "$version" ] &&
        [ -d "$sources/$name/tree" ] && return 0
    folder=$(cached_source "$name" "$version") || return 1
    rm -rf "${sources:?}/$name"
    mkdir -p "$sources/$name"
    if ! dpkg-source -x "$(ls "$folder"/*.dsc)" "$sources/$name/tree"; then
        rm -rf "$folder" "${sources:?}/$name"
        return 1
    fi
    echo "$version" >"$sources/$name/.version"
}

# The newest version apt serves whose source is cached or downloads; offline,
# the version unpacked already or the newest cached. Prints the version.
fetch_source() {
    local name=$1 online=$2 version skipped=()
    if [ "$online" = yes ]; then
        while read -r version; do
            [ -n "$version" ] || continue
            echo "== trying $name $version" >&2
            if cached_source "$name" "$version" >/dev/null || download_source "$name" "$version" >&2; then
                if unpack_source "$name" "$version" >&2; then
                    [ ${#skipped[@]} -eq 0 ] || echo "$name: ${skipped[*]} not served, using $version" >&2
                    echo "$version"
                    return 0
                fi
            fi
            skipped+=("$version")
        done < <(source_versions "$name")
        echo "$script: no source version of $name could be downloaded" >&2
        return 1
    fi
    if [ -f "$sources/$name/.version" ] && [ -d "$sources/$name/tree" ]; then
        cat "$sources/$name/.version"
        return 0
    fi
    version=$(ls "$cache_root/sources/$name" 2>/dev/null | sort -V | tail -n 1)
    if [ -n "$version" ] && unpack_source "$name" "$version" >&2; then
        echo "$version"
        return 0
    fi
    echo "$script: apt cannot reach the Debian sources (see $logs/apt-update.log) and $name was never fetched" >&2
    return 1
}

# How an entry is laid out; a change to it makes every key new.
cache_layout=2

# The text a library's build follows; its key is the hash of it.
recipe_text() {
    local name=$1 need
    echo "cache layout $cache_layout"
    echo "$script $target $name ${versions[$name]}"
    declare -f "build_${name//[-.]/_}" "${recipe_helpers[@]}"
    if declare -F build_recipe >/dev/null; then build_recipe "$name"; fi
    echo "$tool_text"
    for need in $(library_field "$name" needs); do echo "needs $need ${keys[$need]}"; done
}

# A cache entry is whole when every file its manifest lists is as listed.
entry_is_whole() {
    local entry=$1 name=$2
    [ -f "$entry/manifest" ] && [ -f "$entry/files/lib/$(library_field "$name" file)" ] &&
        (cd "$entry/files" && sha256sum --quiet --strict -c ../manifest >/dev/null 2>&1)
}

# copy_library_files FROM TO: the files of an entry, with its prefix back.
copy_library_files() {
    mkdir -p "$2"
    cp -a "$1/." "$2/"
    { grep -rlIZF -- "$prefix_mark" "$2" || true; } | xargs -0r sed -i "s|$prefix_mark|$2|g"
}

# Builds NAME into a prefix of its own that holds what it needs, and makes
# the files it added into a cache entry.
build_into_entry() {
    local name=$1 entry=$2 stage=$deps/stage-$target/$1 need partial
    rm -rf "$stage"
    mkdir -p "$stage/include" "$stage/lib"
    for need in $(library_field "$name" needs); do
        copy_library_files "$(entry_of "$need")/files" "$stage"
    done
    # Files and symbolic links (libpng.a is one to libpng16.a).
    (cd "$stage" && find . ! -type d | sort) >"$stage.before"
    # Not as a condition, so that errexit stops the build at its first failure.
    (prefix=$stage; "build_${name//[-.]/_}")
    [ -f "$stage/lib/$(library_field "$name" file)" ] || { echo "no lib/$(library_field "$name" file) installed" >&2; return 1; }
    mkdir -p "$(dirname "$entry")"
    partial=$(mktemp -d "$entry.partial.XXXXXX")
    mkdir -p "$partial/files"
    (cd "$stage" && find . ! -type d | sort | comm -13 "$stage.before" - |
         tar -cf - --files-from=- | tar -xf - -C "$partial/files")
    { grep -rlIZF -- "$stage" "$partial/files" || true; } | xargs -0r sed -i "s|$stage|$prefix_mark|g"
    (cd "$partial/files" && find . ! -type d -print0 | sort -z | xargs -0r sha256sum) >"$partial/manifest"
    recipe_text "$name" >"$partial/recipe"
    rm -rf "$stage" "$stage.before"
    # Renamed whole into place; when another run on this machine was first,
    # its entry stays.
    mv -T "$partial" "$entry" 2>/dev/null || rm -rf "$partial"
    entry_is_whole "$entry" "$name"
}

entry_of() {
    echo "$cache_root/libraries/$target/$1/${keys[$1]}"
}

# Runs in the background, with errexit: the cached build when it is whole,
# or a new one.
provide_library() {
    local name=$1 entry
    entry=$(entry_of "$name")
    if entry_is_whole "$entry" "$name"; then
        echo "cached"
        return 0
    fi
    [ -d "$entry" ] && echo "== the cached build in $entry is not whole: building again" >&2
    rm -rf "$entry"
    build_into_entry "$name" "$entry" >&2
    echo "built"
}

# Starts every library whose needs are built; gathers each one that ends
# into the prefix. Fails when one fails, after the others have ended.
build_libraries() {
    local -A state=() pids=() started=()
    local name need pid status ready failed=0 how
    # Once, for every key.
    tool_text=$(tool_versions)
    for name in $(library_names); do state[$name]=waiting; done
    while :; do
        for name in $(library_names); do
            [ "${state[$name]}" = waiting ] || continue
            ready=yes
            for need in $(library_field "$name" needs); do
                case ${state[$need]} in
                    done) ;;
                    failed) state[$name]=failed; ready=no
                            echo "$script: $name not built, as $need failed" >&2; break ;;
                    *) ready=no ;;
                esac
            done
            [ $ready = yes ] || continue
            keys[$name]=$(recipe_text "$name" | sha256sum | cut -c1-32)
            (set -e; provide_library "$name") >"$logs/$name.result" 2>"$logs/$name.log" &
            pids[$name]=$!
            started[$name]=$SECONDS
            state[$name]=running
        done
        [ ${#pids[@]} -gt 0 ] || break
        wait -n -p pid "${pids[@]}" && status=0 || status=$?
        for name in "${!pids[@]}"; do
            [ "${pids[$name]}" = "$pid" ] || continue
            unset "pids[$name]"
            if [ "$status" -eq 0 ]; then
                copy_library_files "$(entry_of "$name")/files" "$prefix"
                how=$(cat "$logs/$name.result")
                state[$name]=done
                echo "$name ${versions[$name]}: $how ($((SECONDS - started[$name])) s)"
            else
                state[$name]=failed
                failed=1
                echo "$script: building $name ${versions[$name]} failed; its log ($logs/$name.log):" >&2
                tail -n 60 "$logs/$name.log" >&2
            fi
        done
    done
    [ $failed -eq 0 ] || echo "$script: building the libraries failed" >&2
    return $failed
}

# Every library's source, side by side.
fetch_sources() {
    local online=$1 name pid failed=0
    local -A pids=()
    for name in $(library_names); do
        fetch_source "$name" "$online" >"$logs/$name.version" 2>"$logs/$name.fetch.log" &
        pids[$name]=$!
    done
    for name in "${!pids[@]}"; do
        if wait "${pids[$name]}"; then
            versions[$name]=$(cat "$logs/$name.version")
        else
            cat "$logs/$name.fetch.log" >&2
            failed=1
        fi
    done
    return $failed
}

# Every library's source, fetched or from the cache, unpacked in $sources.
declare -A versions=() keys=()
provide_sources() {
    mkdir -p "$logs" "$sources" "$cache_root/sources" "$cache_root/libraries/$target" ||
        fail "cannot write the cache in $cache_root (set ZELVANE_CACHE_DIR)"
    # Entries a killed run left half-written.
    find "$cache_root" -maxdepth 4 \( -name '*.partial.*' -o -name '.incoming.*' \) -mmin +60 \
         -exec rm -rf {} + 2>/dev/null || true
    write_private_sources
    local online=yes
    if ! update_private_lists >"$logs/apt-update.log" 2>&1; then
        online=no
        echo "$script: apt cannot reach the Debian sources (see $logs/apt-update.log); using the sources fetched before"
    fi
    fetch_sources "$online" || fail "fetching the sources failed"
}

# Every library of $libraries, from the cache or built anew, gathered in $prefix.
provide_libraries() {
    provide_sources
    # Gathered anew each time, so that nothing stale stays in it.
    rm -rf "$prefix"
    mkdir -p "$prefix/include" "$prefix/lib"
    # Not as a condition: the builds run with errexit, which a condition
    # would switch off for everything it calls.
    build_libraries
}
