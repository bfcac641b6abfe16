#!/usr/bin/env bash
# Runs every test on SQLite, and again on PostgreSQL. Arguments go to ctest.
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

for database in ${DATABASES:-sqlite postgresql}; do
  echo "== Tests on $database"
  if [ "$database" = postgresql ]; then
    start_postgres
    NERB_TEST_POSTGRES=$postgres_conninfo run_tests "$@"
  else
    (unset NERB_TEST_POSTGRES && run_tests "$@")
  fi
done
