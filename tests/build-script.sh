#!/usr/bin/env bash
# build-script.sh BUILD SOURCE: the scripts' build shows its progress at the first build of a folder and when a build
# fails, and else says nothing; so ./run.sh, which builds before each run, shows only what the program writes.
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
project=$(mktemp -d)
trap 'rm -rf "$project"' EXIT

# A project of one target, with the presets' form.
cat >"$project/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.25)
project(tiny NONE)
add_custom_target(made ALL COMMAND \${CMAKE_COMMAND} -E touch made)
END
cat >"$project/CMakePresets.json" <<END
{"version": 6, "configurePresets": [{"name": "default", "generator": "Ninja", "binaryDir": "\${sourceDir}/build"}]}
END

# expect WHAT STATUS ERRORS COMMAND...: the command ends with STATUS, and its standard error matches the pattern ERRORS,
# or is empty when ERRORS is.
expect() {
  local what=$1 wanted=$2 errors=$3 status=0 shown
  shift 3
  "$@" 2>"$project/errors" || status=$?
  if [ -z "$errors" ]; then
    [ ! -s "$project/errors" ] && shown=yes || shown=no
  else
    grep -Eq "$errors" "$project/errors" && shown=yes || shown=no
  fi
  if [ "$status" != "$wanted" ] || [ "$shown" = no ]; then
    echo "$what ended with $status, and wrote on standard error:" >&2
    cat "$project/errors" >&2
    echo "where it should end with $wanted, and write what matches: $errors" >&2
    exit 1
  fi
}

in_project() (
  cd "$project"
  . "$source/scripts/common.sh"
  build "$@"
)

expect "the first build" 0 "ninja: Entering directory" in_project default
expect "a build with nothing to do" 0 "" in_project default
touch "$project/CMakeLists.txt"
expect "a build that configures again" 0 "" in_project default
expect "a failed build" 1 "unknown target 'missing'" in_project default missing

# ./run.sh builds the source's own folder.
if [ "$build" = "$source/build" ]; then
  expect "./run.sh --version" 0 "" "$source/run.sh" --version
fi
