#!/usr/bin/env bash
# The cross build for arm64 or armhf with Debian's multiarch (cmake/toolchain-ARCH.cmake): the
# programs and the tests in build-ARCH/ (or $BUILD_DIR), every test run under qemu-user but those
# listed below, then the .deb of that architecture (scripts/deb.sh). On armhf scripts/time64_check.py
# first checks that no library gets a time_t or off_t of another size than the program's.
# METEOBCN_TEST_TIME_SCALE (default 10) stretches the tests' wall-clock bounds under the emulator;
# JOBS (default: every processor) sets the build's and ctest's parallelism.
set -euo pipefail

arch=${1:-}
case "$arch" in
  arm64 | armhf) ;;
  *) echo "usage: scripts/cross.sh arm64|armhf" >&2; exit 2 ;;
esac
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build-$arch}"
jobs=${JOBS:-$(nproc)}
# shellcheck source=invoking_user.sh
source "$root/scripts/invoking_user.sh"
as_invoking_user cross "$0" "$@"
writable_build_dir "$build_dir"
exec </dev/null

# The tests the cross run leaves to the native one, each with its reason.
left_out=(
  "e2e_live_run: meteobcn in tmux against the simulators (amd64 only)"
  "e2e_screen_rows_after_first_complete_set: a check of e2e_live_run's screen"
  "e2e_beacon_matches_screen: a check of e2e_live_run's beacon"
  "e2e_decode_aprs_reads_what_the_screen_shows: a check of e2e_live_run's beacon"
  "e2e_esc_leaves_exit_message_and_terminal: a check of e2e_live_run's terminal"
  "e2e_port_notices_show_at_80x25_and_every_band_at_80x24: meteobcn in tmux (amd64 only)"
  "e2e_aprs_is_login_and_beacon_and_no_passcode_shown: meteobcn in tmux (amd64 only)"
  "e2e_readme_demo_runs_unattended_and_sends_its_first_beacon: the demo in tmux (amd64 only)"
  "e2e_direwolf_live_run: the round trip through Dire Wolf, in tmux (amd64 only)"
  "e2e_direwolf_every_logged_beacon_is_in_the_audio: a check of e2e_direwolf_live_run"
  "e2e_direwolf_heard_packet_for_mycall_shows_red: a check of e2e_direwolf_live_run"
  "e2e_direwolf_and_aprs_is_carry_the_same_information_field: a check of e2e_direwolf_live_run"
  "e2e_direwolf_beacon_matches_screen: a check of e2e_direwolf_live_run"
  "e2e_direwolf_decode_aprs_reads_what_the_screen_shows: a check of e2e_direwolf_live_run"
  "TtyLinkTest.PseudoTerminalFollowsWhatIsProgrammed: qemu-user 7.2 drops CMSPAR (mark and space parity) from the termios it hands the kernel"
  "MqttWholeProgram.StateIsWhatTheScreenOfTheSameRunShows: qemu-user 7.2 aborts (cpu_exec assertion) when a child forked from a threaded process starts a thread"
  "include_layers: reads the sources, the same on every architecture"
  "reset_lists: reads the sources, the same on every architecture"
  "scripts_under_sudo_build_as_the_invoking_user: runs the build scripts, not the build"
  "e2e_readme_ser2net_example_listens_on_loopback_and_kicks_the_old_user: runs ser2net, not the build"
)

"$root/scripts/setup.sh" cross
started=$SECONDS
cmake -S "$root" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake" \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DMETEOBCN_WERROR=ON -DMETEOBCN_TESTS=ON >/dev/null
cmake --build "$build_dir" -j"$jobs"
echo "== cross $arch: built in $((SECONDS - started)) s"

if [[ "$arch" == armhf ]]; then
  echo "== cross armhf: the time_t and off_t at the libraries' edges"
  python3 "$root/scripts/time64_check.py" "$build_dir"
fi

# Every name left out must be a test of this build: a renamed test is not left out unseen.
listed=$(ctest --test-dir "$build_dir" -N | sed -n 's/^ *Test *#[0-9]*: //p')
pattern=
echo "== cross $arch: left to the native run:"
for entry in "${left_out[@]}"; do
  name=${entry%%: *}
  grep -qx "$name" <<<"$listed" || { echo "cross: $name is left out but is no test of this build" >&2; exit 1; }
  echo "   $entry"
  pattern+="${pattern:+|}$name"
done

export METEOBCN_TEST_TIME_SCALE=${METEOBCN_TEST_TIME_SCALE:-10}
started=$SECONDS
ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" --timeout 600 -E "^($pattern)\$"
echo "== cross $arch: the tests under qemu in $((SECONDS - started)) s (METEOBCN_TEST_TIME_SCALE=$METEOBCN_TEST_TIME_SCALE)"

started=$SECONDS
deb=$(JOBS=$jobs "$root/scripts/deb.sh" "$arch")
echo "== cross $arch: $deb in $((SECONDS - started)) s"
