#!/usr/bin/env bash
# test-script.sh BUILD SOURCE: runs ./test.sh as the README gives it, on both databases, with ctest arguments under
# which every run fails (no test is selected, and --no-tests=error makes that a failure), and then with one that
# passes. A failure on SQLite must not keep the PostgreSQL half from running, and the end must say where tests failed.
set -euo pipefail
build=$(realpath "$1")
cd "$2"
preset=default
[ "$build" = "$(realpath build)" ] || preset=$(basename "$build")
output=$(mktemp)
trap 'rm -f "$output"' EXIT

# expect STATUS LAST-LINE ARGUMENT...: ./test.sh with those arguments ends with STATUS and prints LAST-LINE last.
expect() {
  local wanted=$1 last=$2 status=0
  shift 2
  PRESET=$preset JOBS=1 DATABASES="sqlite postgresql" ./test.sh "$@" >"$output" 2>&1 || status=$?
  if [ "$status" != "$wanted" ] || [ "$(tail -n 1 "$output")" != "$last" ] ||
    [ "$(grep -c '^== Tests on ' "$output")" != 2 ]; then
    echo "./test.sh $* ended with $status, and printed:" >&2
    cat "$output" >&2
    echo "where it should end with $wanted, after running on both databases, and print last: $last" >&2
    exit 1
  fi
}

expect 1 "== Tests failed on sqlite postgresql" --no-tests=error -E .
expect 0 "== Tests passed on sqlite postgresql" --no-tests=error -R '^Serve.EveryStopSignalEndsAServiceInOrder$'
