#!/usr/bin/env bash
# package.sh BUILD EXAMPLES: installs the build, and builds and runs the tour against that copy, as an integrator would.
set -euo pipefail
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

cmake --install "$1" --prefix "$folder/prefix" >/dev/null
cmake -S "$2" -B "$folder/build" -G Ninja -DCMAKE_PREFIX_PATH="$folder/prefix" --log-level=WARNING
cmake --build "$folder/build"
"$folder/prefix/bin/nerb-sm" --help >/dev/null
"$folder/build/tour" | tee "$folder/output"

[ "$(grep -E '^(May|After)' "$folder/output")" = "May alice reboot NE=1? Yes.
May alice reboot NE=2? No.
May alice reboot NE=1? No.
After 5 wrong passwords alice is locked out." ]
