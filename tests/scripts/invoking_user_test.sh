#!/usr/bin/env bash
# The build scripts under sudo: the packages are installed as root, the build runs as the user who
# called sudo, and a build directory left by root is told with its fix. A small tree stands in for
# the project's: the real invoking_user.sh, a setup.sh that notes who ran it, and a build script
# that makes build/. Needs root and the user nobody; otherwise skipped (exit 77).
set -euo pipefail

helper="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/invoking_user.sh"
user=nobody
if [[ $(id -u) -ne 0 ]] || ! id "$user" >/dev/null 2>&1; then
  echo "skipped: needs root and the user $user"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/meteobcn-invoking-user.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A fresh tree owned by OWNER; its build script prints who built it and its arguments.
make_tree() {
  local tree="$work/$1" owner=$2
  mkdir -p "$tree/scripts"
  cp "$helper" "$tree/scripts/invoking_user.sh"
  cat >"$tree/scripts/setup.sh" <<'SETUP'
#!/usr/bin/env bash
echo "$1 $(id -un)" >>"$(dirname "$0")/../setup.log"
SETUP
  cat >"$tree/scripts/build.sh" <<'BUILD'
#!/usr/bin/env bash
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/invoking_user.sh"
as_invoking_user test "$0" "$@"
writable_build_dir "$root/build"
mkdir -p "$root/build"
echo "$(id -un) $*" >"$root/build/who"
BUILD
  chmod 755 "$tree/scripts/setup.sh" "$tree/scripts/build.sh"
  chown -R "$owner": "$tree"
  echo "$tree"
}

# Under sudo: setup as root, the build as the user, the arguments kept.
tree=$(make_tree user-tree "$user")
SUDO_USER=$user "$tree/scripts/build.sh" -DONE "two words" 2>"$work/err" || fail "build under sudo: $(cat "$work/err")"
[[ "$(cat "$tree/setup.log" 2>/dev/null)" == "test root" ]] || fail "setup.sh did not run once as root"
[[ "$(cat "$tree/build/who" 2>/dev/null)" == "$user -DONE two words" ]] || fail "built as \"$(cat "$tree/build/who")\""
[[ "$(stat -c %U "$tree/build")" == "$user" ]] || fail "build/ belongs to $(stat -c %U "$tree/build")"

# Root without sudo, or sudo from root: the build stays root's, and setup is the script's own affair.
for sudo_user in "" root; do
  tree=$(make_tree "root-tree-${sudo_user:-none}" root)
  SUDO_USER=$sudo_user "$tree/scripts/build.sh" 2>"$work/err" || fail "build as root: $(cat "$work/err")"
  [[ ! -e "$tree/setup.log" ]] || fail "SUDO_USER=\"$sudo_user\": setup.sh ran from the helper"
  [[ "$(cat "$tree/build/who")" == "root " ]] || fail "SUDO_USER=\"$sudo_user\": built as $(cat "$tree/build/who")"
done

# A tree the user may not write (root's own): built as root, and said so.
tree=$(make_tree root-owned-tree root)
SUDO_USER=$user "$tree/scripts/build.sh" 2>"$work/err" || fail "build of root's tree: $(cat "$work/err")"
[[ "$(cat "$tree/build/who")" == "root " ]] || fail "root's tree built as $(cat "$tree/build/who")"
grep -q "$user may not write" "$work/err" || fail "no word that $user may not write the tree: $(cat "$work/err")"

# The user's tree with a build/ an earlier run left as root: the fix, exit 1, nothing built.
tree=$(make_tree left-by-root "$user")
mkdir "$tree/build" && chown root: "$tree/build" && chmod 755 "$tree/build"
status=0
runuser -u "$user" -- "$tree/scripts/build.sh" 2>"$work/err" || status=$?
[[ $status -eq 1 ]] || fail "a root-owned build/ gave exit code $status"
grep -q "sudo chown -R $user: $tree/build" "$work/err" || fail "no fix named: $(cat "$work/err")"
[[ ! -e "$tree/build/who" ]] || fail "built into the root-owned build/"

[[ $failures -eq 0 ]] || exit 1
echo "ok"
