# A throw-away PostgreSQL server on loopback, for the tests.

as_postgres() {
  if [ "$(id -u)" = 0 ]; then (cd / && runuser -u postgres -- "$@"); else "$@"; fi
}

# Starts the server, which stops when the calling script ends, and sets postgres_conninfo.
start_postgres() {
  local password port
  postgres_bin=$(printf '%s\n' /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
  postgres_dir=$(mktemp -d /tmp/nerb-postgres-XXXXXX)
  trap stop_postgres EXIT

  password=$(openssl rand -hex 16)
  echo "$password" >"$postgres_dir/password"
  [ "$(id -u)" != 0 ] || chown -R postgres "$postgres_dir"
  as_postgres "$postgres_bin/initdb" --no-sync --no-locale -E UTF8 -U postgres -A md5 \
    --pwfile "$postgres_dir/password" -D "$postgres_dir/data" >/dev/null

  for port in $(shuf -i 20000-29999 -n 10); do
    if as_postgres "$postgres_bin/pg_ctl" start -s -D "$postgres_dir/data" -l "$postgres_dir/log" \
      -o "-p $port -k $postgres_dir -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=300"; then
      postgres_conninfo="host=127.0.0.1 port=$port user=postgres password=$password dbname=postgres"
      return
    fi
  done
  cat "$postgres_dir/log" >&2
  return 1
}

stop_postgres() {
  as_postgres "$postgres_bin/pg_ctl" stop -s -m immediate -D "$postgres_dir/data" || true
  rm -rf "$postgres_dir"
}
