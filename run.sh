#!/usr/bin/env bash
# Without arguments: the tour, on a throw-away installation. With arguments: nerb-sm (try --help).
set -euo pipefail
project=$(cd "$(dirname "$0")" && pwd)
program=$([ $# = 0 ] && echo tour || echo nerb-sm)

(
  cd "$project"
  . scripts/common.sh
  need_packages build
  build default "$program"
) </dev/null

exec "$project/build/bin/$program" "$@"
