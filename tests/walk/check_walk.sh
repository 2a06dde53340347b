#!/usr/bin/env bash
# Runs the walks the documentation shows, command by command, as a new
# user types them, so that they can't drift from what the program does.
#
# Usage: check_walk.sh readme README.md PROGRAM EXAMPLES
#        check_walk.sh manpage PAGE PROGRAM
#
# readme: the fenced blocks of README.md that an HTML comment marks, in
# order, in a temporary folder laid out like the checkout (PROGRAM as
# build/rostrel, EXAMPLES as examples/), starting at its top:
#   <!-- walk -->               a ```sh block: each command exits with 0;
#   <!-- walk: prints -->       a ``` block: what the last command printed on
#                               standard output begins with these lines;
#   <!-- walk: says nothing --> a ```sh block: each command exits with 0 and
#                               prints nothing at all, on either output.
# manpage: each .EX block of PAGE after the comment line
#   .\" tests/walk/check_walk.sh runs this example.
# with PROGRAM installed as `rostrel` on the PATH; each command exits with 0.
#
# A command is a line of a block (a line ending in \ goes on on the next),
# run by bash -o pipefail in the folder the commands before it left, with
# no display (as cron runs it) and TMPDIR in the temporary folder. A
# marker not followed by its block, or a walk with no command, is a fault.
# Where a command needs Postfix (postmap, postalias) and Postfix or its
# sqlite maps are not installed, it is not run, and the check is skipped
# (exit status 77) unless the suite must have them
# (ROSTREL_NEED_POSTALIAS=1, as scripts/test sets it); the manpage walk also
# needs /etc/aliases.

set -uo pipefail

usage() {
    echo "usage: $0 readme README.md PROGRAM EXAMPLES | $0 manpage PAGE PROGRAM" >&2
    exit 2
}
[ "$#" -ge 3 ] || usage
mode=$1
document=$2
program=$3
case $mode in
readme) [ "$#" -eq 4 ] || usage; examples=$4 ;;
manpage) [ "$#" -eq 3 ] || usage ;;
*) usage ;;
esac
if [ ! -f "$document" ] || [ ! -r "$document" ]; then
    echo "$document: no readable file" >&2
    exit 1
fi
if [ ! -x "$program" ]; then
    echo "$program: no program to run" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
skipped=0
skip() {
    echo "SKIP: $*" >&2
    skipped=$((skipped + 1))
}
show() {
    sed 's/^/    | /' "$1" >&2
}

# The steps, one each: its kind (run, prints, quiet), the line of the
# document it starts on, and its text (a command, or the lines to print).
kinds=()
starts=()
texts=()
add_step() {
    kinds+=("$1")
    starts+=("$2")
    texts+=("$3")
}

# The commands of a block's lines: continued lines joined, blank lines and
# comments left out.
add_commands() {
    local kind=$1 first=$2
    shift 2
    local command="" start=0 number=$first line
    for line in "$@"; do
        if [ -z "$command" ]; then
            start=$number
        fi
        number=$((number + 1))
        if [[ $line == *\\ ]]; then
            command+="${line%\\}"
            continue
        fi
        command+="$line"
        if [[ $command =~ ^[[:space:]]*(#|$) ]]; then
            command=""
            continue
        fi
        add_step "$kind" "$start" "$command"
        command=""
    done
    [ -z "$command" ] || fail "$document:$start: the block ends inside a command"
}

read_readme() {
    local -a lines
    mapfile -t lines <"$document"
    local i=0 kind
    while [ "$i" -lt "${#lines[@]}" ]; do
        case ${lines[$i]} in
        '<!-- walk -->') kind=run ;;
        '<!-- walk: prints -->') kind=prints ;;
        '<!-- walk: says nothing -->') kind=quiet ;;
        '<!-- walk'*) fail "$document:$((i + 1)): a walk marker of no known kind: ${lines[$i]}"; i=$((i + 1)); continue ;;
        *) i=$((i + 1)); continue ;;
        esac
        local marker=$((i + 1)) fence
        i=$((i + 1))
        if [ "$kind" = prints ]; then fence='```'; else fence='```sh'; fi
        if [ "$i" -ge "${#lines[@]}" ] || [ "${lines[$i]}" != "$fence" ]; then
            fail "$document:$marker: the marker is not followed by a $fence block"
            continue
        fi
        local first=$((i + 2))
        local -a block=()
        i=$((i + 1))
        while [ "$i" -lt "${#lines[@]}" ] && [ "${lines[$i]}" != '```' ]; do
            block+=("${lines[$i]}")
            i=$((i + 1))
        done
        if [ "$i" -ge "${#lines[@]}" ]; then
            fail "$document:$marker: the block is not closed"
            return
        fi
        i=$((i + 1))
        if [ "$kind" = prints ]; then
            [ "${#block[@]}" -gt 0 ] || fail "$document:$marker: the block shows nothing"
            add_step prints "$first" "$(printf '%s\n' "${block[@]}")"
        else
            add_commands "$kind" "$first" "${block[@]}"
        fi
    done
}

# A line of an .EX block as it renders: groff's escapes undone. Fails on
# an escape it does not know.
man_line() {
    local line=$1 backslash=$'\x01'
    line=${line//\\(aq/\'}
    line=${line//\\(dq/\"}
    line=${line//\\%/}
    line=${line//\\-/-}
    line=${line//\\e/$backslash}
    [[ $line != *\\* ]] || return 1
    printf '%s' "${line//$backslash/\\}"
}

read_manpage() {
    local -a lines
    mapfile -t lines <"$document"
    local i=0
    while [ "$i" -lt "${#lines[@]}" ]; do
        if [ "${lines[$i]}" != '.\" tests/walk/check_walk.sh runs this example.' ]; then
            i=$((i + 1))
            continue
        fi
        local marker=$((i + 1))
        i=$((i + 1))
        [ "${lines[$i]:-}" = .RS ] && i=$((i + 1))
        if [ "${lines[$i]:-}" != .EX ]; then
            fail "$document:$marker: the comment is not followed by an .EX block"
            continue
        fi
        i=$((i + 1))
        local first=$((i + 1))
        local -a block=()
        while [ "$i" -lt "${#lines[@]}" ] && [ "${lines[$i]}" != .EE ]; do
            local plain
            if ! plain=$(man_line "${lines[$i]}"); then
                fail "$document:$((i + 1)): an escape this check can't read: ${lines[$i]}"
            fi
            block+=("$plain")
            i=$((i + 1))
        done
        add_commands run "$first" "${block[@]}"
    done
}

# Whether Postfix can run `command`: every Postfix program it names is
# installed, and reads sqlite: maps where it names one.
postfix_can_run() {
    local command=$1 tool
    for tool in postmap postalias postconf; do
        if [[ $command =~ (^|[[:space:]/])$tool([[:space:]]|$) ]] && [ ! -x "/usr/sbin/$tool" ]; then
            echo "/usr/sbin/$tool is not installed (postfix)"
            return 1
        fi
    done
    if [[ $command =~ (^|[[:space:]/])post(map|alias)[[:space:]] && $command == *sqlite:* ]]; then
        mkdir -p "$work/postfix-types"
        : >"$work/postfix-types/main.cf"
        touch -d '1 minute ago' "$work/postfix-types/main.cf"
        if ! /usr/sbin/postconf -c "$work/postfix-types" -m 2>/dev/null | grep -qx sqlite; then
            echo "Postfix does not read sqlite: maps (postfix-sqlite)"
            return 1
        fi
    fi
    return 0
}

case $mode in
readme) read_readme ;;
manpage) read_manpage ;;
esac
commands=0
for kind in "${kinds[@]}"; do
    [ "$kind" = prints ] || commands=$((commands + 1))
done
if [ "$commands" -eq 0 ]; then
    fail "$document shows no walk to run"
fi

# The folder the walk starts in, and what it finds there.
mkdir -p "$work/tmp" "$work/home"
if [ "$mode" = readme ]; then
    start="$work/checkout"
    mkdir -p "$start/build"
    ln -s "$(realpath "$program")" "$start/build/rostrel"
    cp -r "$examples" "$start/examples"
    path=$PATH
else
    start="$work/home"
    mkdir -p "$work/bin"
    ln -s "$(realpath "$program")" "$work/bin/rostrel"
    path="$work/bin:/usr/sbin:/usr/bin:/bin"
    if [ ! -r /etc/aliases ]; then
        if [ -n "${ROSTREL_NEED_POSTALIAS:-}" ]; then
            fail "/etc/aliases is not there (postfix makes it)"
        else
            skip "/etc/aliases is not there: the example is not run"
        fi
        kinds=()
    fi
fi

cwd=$start
last_output=""   # the standard output of the last command run; "" when it was not run
for index in "${!kinds[@]}"; do
    kind=${kinds[$index]}
    where="$document:${starts[$index]}"
    text=${texts[$index]}
    if [ "$kind" = prints ]; then
        if [ -z "$last_output" ]; then
            skip "$where: not checked, the command before was not run"
            continue
        fi
        expected=$(printf '%s\n' "$text" | wc -l)
        if [ "$(head -n "$expected" "$last_output")" != "$text" ]; then
            fail "$where: the command before does not print what the walk shows; it printed:"
            show "$last_output"
        fi
        continue
    fi
    if ! why=$(postfix_can_run "$text"); then
        if [ -n "${ROSTREL_NEED_POSTALIAS:-}" ]; then
            fail "$where: $why: can't run $text"
        else
            skip "$where: $why: not run: $text"
        fi
        last_output=""
        continue
    fi
    echo "\$ $text"
    step="$work/step$index"
    # The folder the command leaves is kept for the next one; the quoted
    # $? and $WALK_CWD are for the inner bash to expand.
    # shellcheck disable=SC2016
    (
        cd "$cwd" || exit 125
        exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR \
            HOME="$work/home" TMPDIR="$work/tmp" PATH="$path" WALK_CWD="$step.cwd" \
            bash -o pipefail -c "$text"$'\n''walk_status=$?; pwd >"$WALK_CWD"; exit $walk_status'
    ) </dev/null >"$step.out" 2>"$step.err"
    status=$?
    sed 's/^/    /' "$step.out"
    sed 's/^/    (stderr) /' "$step.err"
    [ -s "$step.cwd" ] && cwd=$(cat "$step.cwd")
    last_output="$step.out"
    if [ "$status" -ne 0 ]; then
        fail "$where: exits with status $status: $text"
        show "$step.err"
    fi
    if [ "$kind" = quiet ] && { [ -s "$step.out" ] || [ -s "$step.err" ]; }; then
        fail "$where: the walk says it prints nothing, but it printed:"
        show "$step.out"
        show "$step.err"
    fi
done

if [ "$failures" -ne 0 ]; then
    echo "$document: $failures step(s) of the walk fail" >&2
    exit 1
fi
if [ "$skipped" -ne 0 ]; then
    echo "$document: $skipped step(s) of the walk not run or not checked" >&2
    exit 77
fi
echo "$document: every step of the walk runs as written (${#kinds[@]} steps)"
