#!/bin/sh
# Writes zlvconvert's manual page from its --help text and a template, so the
# page names every option the program has, in the program's own words.
#   man_page.sh ZLVCONVERT TEMPLATE OUTPUT
# The template's lines @SYNOPSIS@, @DESCRIPTION@, @OPTIONS@ and @NOTES@ are
# replaced; @VERSION@ anywhere becomes the program's version.
set -eu
tool=$1 template=$2 output=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$tool" --help >"$work/help"
version=$("$tool" --version | awk '{ print $NF; exit }')

# Usage lines -> SYNOPSIS; other text before the first option -> DESCRIPTION;
# option lines (indented at most 6, starting with -) -> tagged paragraphs,
# their wrapped lines after them; text after the options -> NOTES, except
# the exit status, which the template states in full.
awk -v dir="$work" '
function roff(text) {
    gsub(/\\/, "\\e", text)
    gsub(/-/, "\\-", text)
    return text
}
function line_out(file, text) {
    if (text ~ /^[.'"'"']/) text = "\\&" text
    print text > file
}
# "-o, --output FILE" -> bold option names, italic value names.
function tag(spec,    words, n, i, out, word, comma) {
    n = split(spec, words, " ")
    out = ""
    for (i = 1; i <= n; i++) {
        word = words[i]
        comma = sub(/,$/, "", word)
        if (word ~ /^-/) word = "\\fB" roff(word) "\\fR"
        else word = "\\fI" roff(word) "\\fR"
        out = out (i > 1 ? " " : "") word (comma ? "," : "")
    }
    return out
}
function indent(text) { match(text, /^ */); return RLENGTH }
BEGIN { part = "description" }
/^Usage: / || (part == "description" && /^       [^ ]/) {
    text = $0
    sub(/^Usage: +/, "", text); sub(/^ +/, "", text)
    line_out(dir "/synopsis", roff(text))
    next
}
# (mawk has no interval expressions: the indent is measured instead.)
indent($0) <= 6 && /^ +-/ {
    part = "options"
    text = $0
    sub(/^ +/, "", text)
    column = -1
    if (match(text, /  +/)) {
        spec = substr(text, 1, RSTART - 1)
        start = RSTART + RLENGTH
        rest = substr(text, start)
        # (indent() calls match() again, which sets RSTART anew.)
        column = indent($0) + start - 1
    } else {
        spec = text
        rest = ""
    }
    close_table()
    print ".TP" > (dir "/options")
    line_out(dir "/options", tag(spec))
    if (rest != "") line_out(dir "/options", roff(rest))
    next
}
# Lines indented deeper than the description (a table of values) keep
# their layout; the text after them goes on filled.
function close_table() {
    if (table) print ".fi" > (dir "/options")
    table = 0
}
/^$/ {
    if (part == "options") { close_table(); part = "notes" }
    else if (part == "notes") print "" > (dir "/notes")
    next
}
/^ / && part == "options" {
    if (column < 0) column = indent($0)
    text = $0
    if (indent($0) > column) {
        if (!table) print ".nf" > (dir "/options")
        table = 1
        line_out(dir "/options", roff(substr(text, column + 1)))
        next
    }
    close_table()
    sub(/^ +/, "", text)
    line_out(dir "/options", roff(text))
    next
}
/^Exit status:/ { next }
# Text after the options (steps, remarks) keeps the layout --help gives it.
part == "notes" {
    line_out(dir "/notes", roff($0))
    next
}
{
    text = $0
    sub(/^ +/, "", text)
    line_out(dir "/" part, roff(text))
}
' "$work/help"
for part in synopsis description options notes; do
    touch "$work/$part"
done
# The notes in no-fill mode, without the blank lines around them.
if [ -s "$work/notes" ]; then
    { echo ".nf"; sed -e '/./,$!d' "$work/notes" | sed -e ':a' -e '/^\n*$/{$d;N;ba' -e '}'; echo ".fi"; } >"$work/notes.nf"
    mv "$work/notes.nf" "$work/notes"
fi

awk -v dir="$work" -v version="$version" '
/^@(SYNOPSIS|DESCRIPTION|OPTIONS|NOTES)@$/ {
    file = dir "/" tolower(substr($0, 2, length($0) - 2))
    while ((getline text < file) > 0) print text
    close(file)
    next
}
{ gsub(/@VERSION@/, version); print }
' "$template" >"$work/page"
grep -q '^\.TP' "$work/page" || { echo "man_page.sh: no options found in $tool --help" >&2; exit 1; }
mv "$work/page" "$output"
