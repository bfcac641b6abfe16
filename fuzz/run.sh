#!/usr/bin/env bash
# Runs libFuzzer on the readers of outside text, one target after the other.
#
#   fuzz/run.sh                  every target, for a minute each
#   fuzz/run.sh 600 Token ACL    these two, for ten minutes each
#
# A target is a source file of this folder. The sources that it names after "Instruments:" are compiled again by
# clang, with coverage and sanitizers; the rest comes from the libraries of the preset PRESET. A failing input is left
# in build/fuzz: once the fault is mended, make it a test case and a seed.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

seconds=${1:-60}
targets=("${@:2}")
[ ${#targets[@]} != 0 ] || mapfile -t targets < <(basename -s .cpp fuzz/*.cpp)
preset=${PRESET:-default}
built=$PWD/$(build_dir "$preset")
out=build/fuzz
sanitizers=(-fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fno-sanitize=vptr)

need_packages build fuzz
build "$preset" nerbsm

sources_of() {
  echo "fuzz/$1.cpp"
  sed -n 's|^// Instruments: ||p' "fuzz/$1.cpp" | tr ' ' '\n' | sed 's|^|src/|'
}

for target in "${targets[@]}"; do
  echo "== $target"
  objects=()
  for source in $(sources_of "$target"); do
    objects+=("$out/$source.o")
    mkdir -p "$(dirname "$out/$source")"
    ccache clang++-16 -std=c++20 -O1 -g1 "${sanitizers[@]}" -D_GLIBCXX_ASSERTIONS -DFMT_SHARED \
      -Isrc -Itests -I"$built/include" -include src/Precompiled.h -c "$source" -o "$out/$source.o"
  done
  clang++-16 "${sanitizers[@]}" "${objects[@]}" -o "$out/$target" -L"$built/lib" -Wl,-rpath,"$built/lib" \
    -lnerbsm -lnerbplatform $(pkg-config --libs fmt ACE omniDynamic4 libcrypto libargon2 pugixml)
  mkdir -p "$out/corpus/$target"
  "$out/$target" -max_total_time="$seconds" -timeout=10 -verbosity=0 -print_funcs=0 -print_final_stats=1 \
    -artifact_prefix="$out/$target-" "$out/corpus/$target" "fuzz/seeds/$target"
done
