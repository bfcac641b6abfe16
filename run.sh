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

# Named as the caller typed this script, which nerb-sm shows in the commands that it suggests.
exec -a "$(case $0 in */*) echo "$0" ;; *) echo "./$0" ;; esac)" "$project/build/bin/$program" "$@"
