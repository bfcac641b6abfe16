#!/usr/bin/env bash
# readme-postgres.sh BUILD SOURCE: runs the README's PostgreSQL steps as it writes them, against a throw-away server,
# with the built nerb-sm in place of ./run.sh: the role, the database, install, serve, stop, and serve again. Only the
# examples' places change: the server is this machine's, and the installation lies in a temporary folder.
set -euo pipefail
nerb_sm=$(realpath "$1/bin/nerb-sm")
cd "$2"
. scripts/postgres.sh

start_postgres
folder=$(mktemp -d)
trap 'stop_postgres; rm -rf "$folder"' EXIT
port=$(sed 's/.*port=\([0-9]*\).*/\1/' <<<"$postgres_conninfo")
super_password=$(cat "$postgres_dir/password")
role_password=$(openssl rand -hex 12)

steps=$(sed -n '/^\*\*PostgreSQL\.\*\*/,/^```$/p' README.md | sed -n '/^```sh$/,/^```$/{/^```/d;p}')

# step START: the first of the steps that begins with START, with the places of this machine, without its comment.
step() {
  local line
  line=$(awk -v start="$1" 'index($0, start) == 1 { print; exit }' <<<"$steps")
  if [ -z "$line" ]; then
    echo "the README's PostgreSQL steps have none that begins with $1" >&2
    exit 1
  fi
  line=${line%%#*}
  line=${line//…/$role_password}
  line=${line//.\/run.sh/\"$nerb_sm\"}
  line=${line//\~\/smpg/\"$folder/smpg\"}
  echo "${line//db.example.net/127.0.0.1}"
}

create_role=$(step createuser)
create_database=$(step createdb)
install=$(step PGPASSWORD=)
serve=$(step './run.sh serve')

# as_super_user STEP: on the database server, as its super user, who connects as libpq's variables say.
as_super_user() {
  PGHOST=127.0.0.1 PGPORT=$port PGUSER=postgres PGPASSWORD=$super_password bash -c "$1"
}

# Without a terminal, createuser reads the new role's password twice from its input.
printf '%s\n%s\n' "$role_password" "$role_password" | as_super_user "setsid -w $create_role"
as_super_user "$create_database"
# The bare host is reached on PGPORT, as the README says.
echo Adm1n-Secret | PGPORT=$port bash -c "$install" >/dev/null
[ "$(PGPASSWORD=$role_password psql -h 127.0.0.1 -p "$port" -U sm -d smdb -tAc 'select UserName from tbl_SMUser')" = \
  Administrator ]

# Serves, in a shell without libpq's variables, until it says so, and stops at SIGTERM without a failure.
serve_and_stop() {
  : >"$folder/served"
  env -u PGHOST -u PGPORT -u PGUSER -u PGPASSWORD bash -c "exec $serve" >"$folder/served" 2>&1 &
  local server=$!
  for _ in $(seq 300); do
    if grep -q '^Serving ' "$folder/served" || ! kill -0 "$server" 2>/dev/null; then
      break
    fi
    sleep 0.2
  done
  if ! grep -q '^Serving ' "$folder/served"; then
    kill "$server" 2>/dev/null || true
    echo "serve did not start:" >&2
    cat "$folder/served" >&2
    exit 1
  fi
  kill -TERM "$server"
  wait "$server" || {
    echo "serve stopped with $? at SIGTERM:" >&2
    cat "$folder/served" >&2
    exit 1
  }
}
serve_and_stop
serve_and_stop
