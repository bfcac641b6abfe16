#!/usr/bin/env bash
# Runs every test on SQLite, and again on PostgreSQL, whatever the first run gave; then says on which database tests
# failed, and exits 1 if they failed on either. Arguments go to ctest.
#
#   PRESET=asan ./test.sh -L session     another CMake preset; one folder's tests
#   DATABASES=sqlite ./test.sh           one database only
#   JOBS=3 ./test.sh                     fewer compilers and tests at once
set -euo pipefail
cd "$(dirname "$0")"
. scripts/common.sh
. scripts/postgres.sh

preset=${PRESET:-default}
need_packages build test
build "$preset"

run_tests() {
  ctest --test-dir "$(build_dir "$preset")" -j "$(jobs)" --output-on-failure --progress "$@"
}

# tests_on DATABASE ARGUMENT...: fails when a test failed, or when the database could not be started.
tests_on() {
  local database=$1
  shift
  if [ "$database" = postgresql ]; then
    start_postgres || return 1
    NERB_TEST_POSTGRES=$postgres_conninfo run_tests "$@"
  else
    (unset NERB_TEST_POSTGRES && run_tests "$@")
  fi
}

failed=()
passed=()
for database in ${DATABASES:-sqlite postgresql}; do
  echo "== Tests on $database"
  if tests_on "$database" "$@"; then
    passed+=("$database")
  else
    failed+=("$database")
  fi
done
[ ${#passed[@]} = 0 ] || echo "== Tests passed on ${passed[*]}"
if [ ${#failed[@]} != 0 ]; then
  echo "== Tests failed on ${failed[*]}"
  exit 1
fi
