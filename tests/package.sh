#!/usr/bin/env bash
# package.sh BUILD EXAMPLES README: installs the build, and builds and runs the tour and the README's embedding example
# against that copy, as an integrator would, finding the package by its version.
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

# integrator NAME VERSION: the folder of a program NAME that finds the package of that version as the README writes.
integrator() {
  mkdir "$folder/$1"
  cat >"$folder/$1/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.25)
project($1 LANGUAGES CXX)
find_package(NerbSM $2 REQUIRED)
add_executable($1 $1.cpp)
target_link_libraries($1 PRIVATE NerbSM::nerbhost)
END
}

# A later major version is not this one.
integrator newer 2.0
touch "$folder/newer/newer.cpp"
if cmake -S "$folder/newer" -B "$folder/newer/build" -G Ninja -DCMAKE_PREFIX_PATH="$folder/prefix" \
  >"$folder/newer/output" 2>&1; then
  echo "find_package(NerbSM 2.0) accepted this version" >&2
  exit 1
fi
grep -q 'version: 1\.0\.0' "$folder/newer/output"

integrator gate 1.0
sed -n '/^## Embed it/,/^## [^E]/p' "$3" | sed -n '/^```cpp$/,/^```$/{/^```/d;p}' >"$folder/gate/gate.cpp"
cmake -S "$folder/gate" -B "$folder/gate/build" -G Ninja -DCMAKE_PREFIX_PATH="$folder/prefix" --log-level=WARNING
cmake --build "$folder/gate/build"
echo Adm1n-Secret | "$folder/prefix/bin/nerb-sm" install "$folder/sm" >/dev/null
[ "$(echo Adm1n-Secret | "$folder/gate/build/gate" "$folder/sm" 192.0.2.0/24)" = \
  "A login from 198.51.100.1 is refused for the reason 3." ]
# A wrong password is a refusal like any other, with its reason: 0, as for an unknown name.
status=0
echo Wr0ng-Secret | "$folder/gate/build/gate" "$folder/sm" 192.0.2.0/24 >"$folder/gate/output" 2>&1 || status=$?
[ "$status" = 1 ]
[ "$(cat "$folder/gate/output")" = "gate: the login is refused for the reason 0." ]
# It narrows the first ACL once: run again, it finds that ACL gone.
status=0
echo Adm1n-Secret | "$folder/gate/build/gate" "$folder/sm" 192.0.2.0/24 >"$folder/gate/output" 2>&1 || status=$?
[ "$status" = 1 ]
[ "$(cat "$folder/gate/output")" = "gate: the service answers SM_UNKNOWN_ACL." ]
# A range, on a new installation, as ACL_RANGE.
echo Adm1n-Secret | "$folder/prefix/bin/nerb-sm" install "$folder/ranged" >/dev/null
[ "$(echo Adm1n-Secret | "$folder/gate/build/gate" "$folder/ranged" "192.0.2.10 ~ 192.0.2.19")" = \
  "A login from 198.51.100.1 is refused for the reason 3." ]
