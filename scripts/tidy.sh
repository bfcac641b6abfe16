#!/usr/bin/env bash
# Runs clang-tidy's bugprone checks over the sources and tests. Arguments narrow the files: a regular expression.
#
#   scripts/tidy.sh                  every file
#   scripts/tidy.sh 'src/session/'   one folder
#   JOBS=3 scripts/tidy.sh           fewer processes at once
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

need_packages build tidy
dir=build/tidy
# clang cannot read g++'s precompiled header, so this build does without one; it only needs the IDL's headers. The
# clang of Debian 12 before 16 cannot parse the ranges of its libstdc++.
[ -f $dir/build.ninja ] || cmake -S . -B $dir -G Ninja -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON --log-level=WARNING >&2
ninja -C $dir idl/nerb_idl_headers >&2
run-clang-tidy-16 -quiet -clang-tidy-binary clang-tidy-16 -p $dir -j "$(jobs)" -header-filter="^$PWD/(src|tests)/" "${1:-^$PWD/(src|tests|examples|bench)/}"
