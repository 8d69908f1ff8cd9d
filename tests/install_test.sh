#!/bin/bash
# cmake --install puts a working sfxpack on the PATH, and cpack makes a Debian package that holds it.
#   tests/install_test.sh BUILD_TREE VERSION
set -euo pipefail
tree="$1"
version="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

cmake --install "$tree" --prefix "$scratch/prefix" >/dev/null
got="$(PATH="$scratch/prefix/bin:$PATH" sfxpack --version)"
[ "$got" = "sfxpack $version" ] || { echo "installed sfxpack says: $got"; exit 1; }
[ -f "$scratch/prefix/share/doc/sfxpack/examples/demo.ini" ] || { echo "examples/demo.ini not installed"; exit 1; }

(cd "$tree" && cpack -B "$scratch/package" >/dev/null)
deb="$(ls "$scratch"/package/*.deb)"
[ "$(dpkg-deb -f "$deb" Package)" = sfxpack ] || { echo "$deb is not the sfxpack package"; exit 1; }
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "$deb has version $(dpkg-deb -f "$deb" Version)"; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q libc6 || { echo "$deb names no libc6 dependency"; exit 1; }
dpkg-deb -x "$deb" "$scratch/unpacked"
"$scratch/unpacked/usr/bin/sfxpack" --version | grep -qx "sfxpack $version" || { echo "the packaged sfxpack does not run"; exit 1; }
echo "installed and packaged sfxpack $version"
