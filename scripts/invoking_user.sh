# shellcheck shell=bash
# Sourced by the scripts that build: under sudo the Debian packages are installed as root and the
# build runs as the user who called sudo, so that no root-owned build/ is left for the next run.

# as_invoking_user TASK COMMAND...: as root under sudo, installs the packages of TASK
# (scripts/setup.sh TASK) and runs COMMAND again as $SUDO_USER, without returning. Otherwise, or
# when that user may not write the tree (it is then root's own), it returns and the caller goes on.
as_invoking_user() {
  local task=$1 tree
  shift
  [[ $(id -u) -eq 0 && -n "${SUDO_USER:-}" && "$SUDO_USER" != root ]] || return 0
  tree=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  "$tree/scripts/setup.sh" "$task"
  if ! runuser -u "$SUDO_USER" -- test -w "$tree"; then
    echo "setup: $SUDO_USER may not write $tree: building as root" >&2
    return 0
  fi
  echo "setup: packages installed; building as $SUDO_USER, not as root" >&2
  exec runuser -u "$SUDO_USER" -- "$@"
}

# writable_build_dir DIR: stops with the fix when DIR exists but this user may not write it (a
# build directory an earlier run made as root).
writable_build_dir() {
  [[ ! -e "$1" || -w "$1" ]] && return 0
  echo "build: $1 belongs to $(stat -c %U "$1"), and $(id -un) may not write it;" >&2
  echo "build: give it back with:  sudo chown -R $(id -un): $1" >&2
  exit 1
}
