#!/usr/bin/env bash
# Checks a manual page against the program it documents.
#
# Usage: check_manpage.sh PAGE PROGRAM
#
# Fails, saying why, when
#  - groff -man -z -ww PAGE prints anything (every groff warning enabled),
#  - man --warnings -l PAGE prints anything (where man is installed),
#  - the page does not render to any text, or has no NAME section,
#  - PROGRAM --help fails or names no switch,
#  - a switch that PROGRAM --help names (-r, --import-lists, ...) does not
#    appear, as a whole word, in the text of the rendered page.
# Without man, groff alone renders the page; without groff, the check is
# skipped (exit status 77).

set -euo pipefail

if [ "$#" -ne 2 ]; then
    echo "usage: $0 PAGE PROGRAM" >&2
    exit 2
fi
page=$1
program=$2

if [ ! -f "$page" ] || [ ! -r "$page" ]; then
    echo "$page: no readable file" >&2
    exit 1
fi
if ! command -v "$program" >/dev/null 2>&1; then
    echo "$program: no program to run" >&2
    exit 1
fi
if ! command -v groff >/dev/null 2>&1; then
    # 77: ctest counts the check as skipped (scripts/setup installs groff).
    echo "groff is not installed: $page is not checked" >&2
    exit 77
fi

# The same output wherever it runs: no user settings of man or groff, a
# fixed width, and a UTF-8 locale where there is one.
utf8_locale=$( (locale -a 2>/dev/null || true) | grep -Eix 'c\.utf-?8' | head -n 1 || true)
if [ -n "$utf8_locale" ]; then
    export LC_ALL=$utf8_locale
    groff_device=utf8
else
    export LC_ALL=C
    groff_device=ascii
fi
unset MANOPT MANROFFOPT MAN_KEEP_FORMATTING MANSECT MANPL GROFF_SGR GROFF_TMAC_PATH GROFF_FONT_PATH \
    GROFF_TYPESETTER LANGUAGE 2>/dev/null || true
export MANROFFSEQ=
export MANWIDTH=80
export MANPAGER=cat
export PAGER=cat
export GROFF_NO_SGR=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Shows what a command printed on standard error, indented.
show() {
    sed 's/^/    /' "$1" >&2
}

# Overstrikes, colours and typographic hyphens and minus signs taken out,
# so that the text reads as on a plain terminal.
plain_text() {
    local strip_overstrike
    if command -v col >/dev/null 2>&1; then
        strip_overstrike=(col -b -x)
    else
        strip_overstrike=(sed $'s/.\b//g')
    fi
    "${strip_overstrike[@]}" \
        | LC_ALL=C sed -e $'s/\x1b\\[[0-9;]*m//g' \
            -e $'s/\xe2\x80\x90/-/g' -e $'s/\xe2\x80\x91/-/g' -e $'s/\xe2\x88\x92/-/g'
}

# 1. groff, with every warning.
groff_status=0
groff -man -z -ww "$page" 2>"$work/groff.err" || groff_status=$?
if [ "$groff_status" -ne 0 ]; then
    fail "groff -man -z -ww $page exits with status $groff_status"
fi
if [ -s "$work/groff.err" ]; then
    fail "groff -man -z -ww $page warns:"
    show "$work/groff.err"
fi

# 2. man, with its warnings, and the rendered text.
render_status=0
if command -v man >/dev/null 2>&1; then
    man_status=0
    man --warnings -l "$page" >/dev/null 2>"$work/man.err" || man_status=$?
    if [ "$man_status" -ne 0 ]; then
        fail "man --warnings -l $page exits with status $man_status"
    fi
    if [ -s "$work/man.err" ]; then
        fail "man --warnings -l $page warns:"
        show "$work/man.err"
    fi
    renderer="man -l $page"
    man -l "$page" 2>"$work/render.err" >"$work/page.raw" || render_status=$?
else
    echo "man is not installed: rendering with groff alone" >&2
    renderer="groff -man -T$groff_device $page"
    groff -man -T"$groff_device" -P-c -rLL=80n "$page" 2>"$work/render.err" >"$work/page.raw" \
        || render_status=$?
fi
plain_text <"$work/page.raw" >"$work/page.txt"
if [ "$render_status" -ne 0 ]; then
    fail "$renderer exits with status $render_status"
fi
if [ -s "$work/render.err" ]; then
    fail "$renderer says:"
    show "$work/render.err"
fi
if ! grep -q '[^[:space:]]' "$work/page.txt"; then
    fail "$page renders to no text"
elif ! grep -Eq '^NAME[[:space:]]*$' "$work/page.txt"; then
    fail "$page renders without a NAME section"
fi

# 3. Every switch of PROGRAM --help in the rendered page.
help_status=0
if command -v timeout >/dev/null 2>&1; then
    timeout 60 "$program" --help >"$work/help.txt" 2>"$work/help.err" || help_status=$?
else
    "$program" --help >"$work/help.txt" 2>"$work/help.err" || help_status=$?
fi
if [ "$help_status" -ne 0 ]; then
    fail "$program --help exits with status $help_status"
    show "$work/help.err"
fi
# A switch: one or two hyphens and a letter, not inside a word ("UTF-8",
# "sendmail-style" hold none), and not a lone "-".
{ grep -oE '(^|[^[:alnum:]_-])--?[[:alpha:]][[:alnum:]-]*' "$work/help.txt" || true; } \
    | sed -E 's/^[^-]+//; s/-+$//' | sort -u >"$work/switches"
if [ ! -s "$work/switches" ]; then
    fail "$program --help names no switch"
fi
checked=0
missing=0
while IFS= read -r switch; do
    if ! [[ $switch =~ ^--?[[:alpha:]][[:alnum:]-]*$ ]]; then
        fail "can't check the switch \"$switch\" of $program --help"
        continue
    fi
    checked=$((checked + 1))
    if ! grep -Eq -- "(^|[^[:alnum:]_-])${switch}([^[:alnum:]_-]|\$)" "$work/page.txt"; then
        fail "$page does not show the switch $switch that $program --help names"
        missing=$((missing + 1))
    fi
done <"$work/switches"
if [ "$missing" -ne 0 ]; then
    echo "(a switch hyphenated across a line end counts as missing: write it as \\%\\-...)" >&2
fi

if [ "$failures" -ne 0 ]; then
    echo "$page: $failures problem(s)" >&2
    exit 1
fi
echo "$page: no warnings; all $checked switches of $program --help shown: $(tr '\n' ' ' <"$work/switches")"
