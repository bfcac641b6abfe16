#!/usr/bin/env bash
# Runs the benchmark on an optimised build. Arguments select rows by the start of their names.
#
#   ./bench.sh                 every row
#   ./bench.sh batch threads
set -euo pipefail
cd "$(dirname "$0")"
. scripts/common.sh

need_packages build
build default nerb-bench
exec build/bin/nerb-bench "$@"
