#!/usr/bin/env bash
# Installs the Debian packages that are missing for what is asked:
#   setup.sh            building and running (scripts/packages.txt)
#   setup.sh test       and the tests (packages-test.txt)
#   setup.sh fuzz       and the fuzzer (packages-fuzz.txt)
#   setup.sh bench      and the benchmarks (packages-bench.txt)
# Uses sudo when not run as root.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

lists=("$here/packages.txt")
for purpose in "$@"; do
    case $purpose in
        test | fuzz | bench) lists+=("$here/packages-$purpose.txt") ;;
        *) echo "setup.sh: unknown purpose '$purpose' (test, fuzz or bench)" >&2; exit 2 ;;
    esac
done

mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "${lists[@]}" | grep -v '^$')
missing=()
for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
# The browser version's zip writer comes through npm; a machine without a
# Node.js of its own gets Debian's npm (which brings Debian's Node.js).
command -v npm >/dev/null || missing+=(npm)
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Installing ${missing[*]} needs root: run as root or install sudo." >&2; exit 1; }
    sudo=sudo
fi
echo "Installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
fi
# A mirror hiccup should not fail a whole run.
apt_options=(-o Acquire::Retries=3)
$sudo apt-get "${apt_options[@]}" update -q
$sudo env DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" install -y -q --no-install-recommends "${missing[@]}"
