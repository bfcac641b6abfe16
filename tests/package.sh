#!/usr/bin/env bash
# package.sh BUILD EXAMPLES README: installs the build, and builds and runs the tour and the README's embedding example
# against that copy, as an integrator would.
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

mkdir "$folder/gate"
sed -n '/^## Embed it/,/^## [^E]/p' "$3" | sed -n '/^```cpp$/,/^```$/{/^```/d;p}' >"$folder/gate/gate.cpp"
cat >"$folder/gate/CMakeLists.txt" <<'END'
cmake_minimum_required(VERSION 3.25)
project(Gate LANGUAGES CXX)
find_package(NerbSM REQUIRED)
add_executable(gate gate.cpp)
target_link_libraries(gate PRIVATE NerbSM::nerbhost)
END
cmake -S "$folder/gate" -B "$folder/gate/build" -G Ninja -DCMAKE_PREFIX_PATH="$folder/prefix" --log-level=WARNING
cmake --build "$folder/gate/build"
echo Adm1n-Secret | "$folder/prefix/bin/nerb-sm" install "$folder/sm" >/dev/null
[ "$(echo Adm1n-Secret | "$folder/gate/build/gate" "$folder/sm" 192.0.2.0/24)" = \
  "A login from 198.51.100.1 is refused for the reason 3." ]
