#!/usr/bin/env bash
# The README's unattended demo, scripts/demo.sh --duration 30, with this build: meteobcn ends on Esc
# with exit code 0, its last screen is printed, and the first beacon (due about ten seconds after the
# start: the gusty spell brings in the alert interval of one minute) went out, and its records went
# into the demo's own archive in the build, not the user's. Exit code 77: skipped
# (tmux is not installed).
set -euo pipefail

root=$1
build=$2
command -v tmux >/dev/null || { echo "skipped: tmux is not installed"; exit 77; }
# The demo's records go into its own archive in the build, never into the user's.
state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
rm -f "$build/demo/archive.sqlite"*
out=$(XDG_STATE_HOME="$state" "$root/scripts/demo.sh" --duration 30 --build-dir "$build" </dev/null 2>&1) || {
  echo "FAILED: the demo ended with an error:"; echo "$out"; exit 1
}
fail() { echo "FAILED: $*"; echo "$out"; exit 1; }
grep -q '^meteobcn ended with exit code 0$' <<<"$out" || fail "meteobcn did not end with exit code 0"
grep -q 'Exit Program !' <<<"$out" || fail "the last screen was not printed"
beacons=$(sed -n '/^Beacons that went out/,$p' <<<"$out" | grep -c '^20[0-9-]* [0-9:]* [A-Z0-9-]*>APRS' || true)
[[ $beacons -ge 1 ]] || fail "no beacon went out in 30 s"
[[ -s "$build/demo/archive.sqlite" ]] || fail "the demo's archive $build/demo/archive.sqlite was not written"
[[ -z "$(ls -A "$state")" ]] || fail "the demo wrote into the user's state folder: $(ls -R "$state")"
echo "passed: $beacons beacon(s)"
