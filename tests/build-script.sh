#!/usr/bin/env bash
# build-script.sh BUILD SOURCE: the scripts' build shows its progress at the first build of its targets in a folder, until
# one has succeeded, and when a build fails, and else says nothing; so ./run.sh, which builds before each run, shows
# only what the program writes.
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
project=$(mktemp -d)
trap 'rm -rf "$project"' EXIT

# A project of two targets, with the presets' form: one that every build makes, and one whose first build fails, as a
# build cut short does.
cat >"$project/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.25)
project(tiny NONE)
add_custom_target(made ALL COMMAND \${CMAKE_COMMAND} -E touch made)
add_custom_target(cut COMMAND sh \${CMAKE_SOURCE_DIR}/cut.sh)
END
echo '[ -e tried ] || { touch tried; exit 1; }' >"$project/cut.sh"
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

expect "the first build" 0 "ninja: Entering directory" in_project default made
expect "a build with nothing to do" 0 "" in_project default made
touch "$project/CMakeLists.txt"
expect "a build that configures again" 0 "" in_project default made
expect "the first build of another target, cut short" 1 "cut.sh" in_project default cut
expect "the build of that target again" 0 "ninja: Entering directory" in_project default cut
expect "the first build of every target" 0 "ninja: Entering directory" in_project default
expect "a build of a target after that" 0 "" in_project default cut
expect "a failed build" 1 "unknown target 'missing'" in_project default missing

# ./run.sh builds the source's own folder: after its first run, it shows only what the program writes.
if [ "$build" = "$source/build" ]; then
  "$source/run.sh" --version >/dev/null 2>&1
  expect "./run.sh --version" 0 "" "$source/run.sh" --version
fi
