# Shared by run.sh, test.sh, bench.sh and .ci/run, which source it from the project's folder.

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

is_installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

# Runs as root. The servers are only ever started by the tests, so their system services are neither started nor
# left enabled.
install_quietly() (
  set -e
  export DEBIAN_FRONTEND=noninteractive
  policy=/usr/sbin/policy-rc.d
  if [ ! -e $policy ]; then
    trap "rm -f $policy" EXIT
    printf '#!/bin/sh\nexit 101\n' >$policy
    chmod +x $policy
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "$@"
  for package in "$@"; do
    case $package in
      postgresql | slapd | freeradius)
        update-rc.d "$package" disable || true
        rm -f "/etc/systemd/system/multi-user.target.wants/$package.service"
        ;;
    esac
  done
)

# need_packages GROUP...: installs what is missing of those groups of scripts/packages.txt.
need_packages() {
  local group package missing=()
  for group in "$@"; do
    for package in $(sed -n "/^\[$group\]/,/^$/{/^[a-z]/p}" scripts/packages.txt); do
      is_installed "$package" || missing+=("$package")
    done
  done
  [ ${#missing[@]} = 0 ] && return
  echo "Installing ${missing[*]}" >&2
  as_root bash -c "$(declare -f install_quietly); install_quietly \"\$@\"" - "${missing[@]}" >&2
}

# build_dir PRESET
build_dir() {
  if [ "$1" = default ]; then echo build; else echo "build/$1"; fi
}

# How many compilers or tests run at once: JOBS, or one a core.
jobs() {
  echo "${JOBS:-$(nproc)}"
}

# build PRESET [TARGET...]: the first build of those targets in a folder shows its progress, until one has succeeded
# (a build of every target counts for each); a later one shows it only when it fails. Either goes to standard error, so
# that a program's output stays its own.
build() {
  local preset=$1 dir targets status=0
  dir=$(build_dir "$preset")
  shift
  targets=${*:-all}
  if ! grep -qsxF -e "$targets" -e all "$dir/built-targets"; then
    configure_and_build "$preset" "$dir" "$@" >&2 || return
    echo "$targets" >>"$dir/built-targets"
    return
  fi
  configure_and_build "$preset" "$dir" "$@" >"$dir/last-build.log" 2>&1 || status=$?
  [ "$status" = 0 ] || cat "$dir/last-build.log" >&2
  return "$status"
}

# configure_and_build PRESET DIR [TARGET...]
configure_and_build() {
  local preset=$1 dir=$2
  shift 2
  # A changed preset applies to a folder that is built already, too.
  { [ "$dir/build.ninja" -nt CMakePresets.json ] || cmake --preset "$preset" --log-level=WARNING; } &&
    ninja -C "$dir" -j "$(jobs)" "$@"
}
