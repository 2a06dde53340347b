#!/usr/bin/env bash
# Builds the Debian package with cpack and checks it as a user's machine
# would take it: unpacked into a scratch root (dpkg -x), the program runs
# from there and says its version, and the package holds the manual page,
# the desktop entry and the icon and depends on Qt's libraries. Where the
# suite runs as root and the package is not installed yet, it is also
# installed for real with dpkg -i, run, and removed again with dpkg -r,
# leaving no file of it behind.
#
# Usage: check_package.sh BUILD_DIR
# Skipped (77) where dpkg-deb or dpkg-shlibdeps is missing.

set -euo pipefail
build=$1
for tool in dpkg-deb dpkg-shlibdeps cpack; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is not installed: the package is not checked (scripts/setup installs dpkg-dev)" >&2
        exit 77
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$work"/out/rostrel_*.deb)

fail() { echo "FAIL: $*" >&2; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends" | grep -q 'libqt6core6' || fail "Depends names no Qt library: $depends"
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/rostrel ./usr/share/man/man1/rostrel.1 ./usr/share/applications/rostrel.desktop \
            ./usr/share/icons/hicolor/scalable/apps/rostrel.svg; do
    echo "$contents" | grep -q " $path\$" || fail "the package lacks $path"
done

dpkg-deb -x "$deb" "$work/root"
version=$("$work/root/usr/bin/rostrel" --version)
[[ $version == "rostrel "* ]] || fail "the unpacked program says: $version"

if [ "$(id -u)" -eq 0 ] && ! dpkg-query -W -f='${Status}' rostrel 2>/dev/null | grep -q 'install ok installed'; then
    dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
    installed=$(/usr/bin/rostrel --version) || true
    dpkg -r rostrel >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -r failed"; }
    [[ $installed == "rostrel "* ]] || fail "the installed program says: $installed"
    [ ! -e /usr/bin/rostrel ] || fail "dpkg -r left /usr/bin/rostrel behind"
fi
echo "package $(basename "$deb") checked"
