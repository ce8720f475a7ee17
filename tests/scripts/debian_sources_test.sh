#!/usr/bin/env bash
# The private apt configuration that fetches Debian's source packages, made
# from one-line sources (a deb line, the deb-src twin many files carry, one
# with options, comments) and a deb822 file: each source entry once, so apt
# warns of nothing configured twice, and none left out.
# Usage: debian_sources_test.sh SCRIPTS_DIR
set -u
scripts=$1
command -v apt-get >/dev/null || { echo "SKIP: no apt-get here"; exit 77; }
work=$(mktemp -d /tmp/zelvane-sources-XXXXXX)
trap 'rm -rf "$work"' EXIT
source "$scripts/../tests/tools/cli_checks.sh"

mkdir -p "$work/etc/sources.list.d"
cat >"$work/etc/sources.list" <<'LIST'
# deb http://deb.example/commented bookworm main
deb http://deb.example/debian bookworm main contrib
deb-src http://deb.example/debian bookworm main contrib
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.example/debian-security bookworm-security main
	deb http://deb.example/debian bookworm-updates main
LIST
cat >"$work/etc/sources.list.d/extra.list" <<'LIST'
deb http://deb.example/extra bookworm main
LIST
cat >"$work/etc/sources.list.d/debian.sources" <<'LIST'
Types: deb
URIs: http://deb.example/deb822
Suites: bookworm
Components: main
LIST

script=debian_sources_test deps=$work/deps apt_etc=$work/etc
source "$scripts/debian-source-packages.sh"
write_private_sources
apt-get "${apt_options[@]}" indextargets --no-release-info >"$work/targets.txt" 2>"$work/warnings.txt"

no_warnings() {
    ! grep -q . "$work/warnings.txt" || { sed 's/^/  apt: /' "$work/warnings.txt" | head -n 5; return 1; }
}
# A source index apt would fetch for URI SUITE's main component.
sources_of() {
    grep -qx "Description: $1 $2/main Sources" "$work/targets.txt" || { echo "  no source index for $1 $2"; return 1; }
}
commented_out_left_out() {
    ! grep -rq "commented" "$work/deps/apt/parts" || { echo "  a commented entry was taken"; return 1; }
}

check "apt warns of nothing (no source configured twice)" no_warnings
check "the deb/deb-src pair" sources_of http://deb.example/debian bookworm
check "the line with options" sources_of http://deb.example/debian-security bookworm-security
check "the indented line" sources_of http://deb.example/debian bookworm-updates
check "the second file" sources_of http://deb.example/extra bookworm
check "the deb822 file" sources_of http://deb.example/deb822 bookworm
check "comments are left out" commented_out_left_out
finish scripts_debian_sources
