#!/usr/bin/env bash
# The demo: meteobcn in this terminal against a simulated WM-918 station and a simulated TNC,
# each on a pseudo-terminal, with a sample METEOBCN.INI in a scratch directory. Press Esc to end;
# the beacons that went out are printed afterwards.
set -euo pipefail

usage() {
  cat <<'TEXT'
usage: scripts/demo.sh [--scenario NAME] [--duration SECONDS] [--keep] [--build-dir DIR]
  --scenario NAME     weather of the simulated station (default normal; wm918sim --help lists them)
  --duration SECONDS  run unattended for that long inside tmux (80x25), then press Esc and print
                      the last screen; for tests, and for terminals that are not 80x25
  --keep              keep the scratch directory (METEOBCN.INI, the TNC log, the screen)
  --build-dir DIR     build in DIR (default: build/)
TEXT
}

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
scenario=normal
duration=""
keep=false
while (($#)); do
  case "$1" in
    --scenario) scenario=${2:?--scenario needs a name}; shift 2 ;;
    --duration) duration=${2:?--duration needs a number of seconds}; shift 2 ;;
    --keep) keep=true; shift ;;
    --build-dir) build=${2:?--build-dir needs a directory}; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "demo: unknown option \"$1\"" >&2; usage >&2; exit 2 ;;
  esac
done
if [[ -n "$duration" && ! "$duration" =~ ^[1-9][0-9]{0,4}$ ]]; then
  echo "demo: --duration $duration: not a whole number of seconds from 1 to 99999" >&2
  exit 2
fi
if [[ -z "$duration" && ! -t 0 ]]; then
  echo "demo: meteobcn needs a terminal; use --duration SECONDS to run it unattended under tmux" >&2
  exit 2
fi

# Build only what the demo runs: the program and the two simulators. Only their packages are
# needed; a build directory made here leaves the tests out (scripts/build.sh adds them later).
"$root/scripts/setup.sh" program
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -DMETEOBCN_TESTS=OFF > /dev/null
fi
cmake --build "$build" -j "$(nproc)" --target meteobcn wm918sim tncsim > /dev/null
if [[ -n "$duration" ]] && ! command -v tmux > /dev/null; then
  echo "demo: --duration runs meteobcn under tmux, which is not installed (sudo apt-get install tmux)" >&2
  exit 2
fi
build=$(cd "$build" && pwd)
meteobcn="$build/meteobcn"
wm918sim="$build/tools/wm918sim"
tncsim="$build/tools/tncsim"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/meteobcn-demo.XXXXXX")
station_pid=""
tnc_pid=""
tmux_socket="meteobcn-demo-$$"

finish() {
  local status=$?
  if [[ -n "$duration" ]]; then tmux -L "$tmux_socket" kill-server 2> /dev/null || true; fi
  for pid in $station_pid $tnc_pid; do kill "$pid" 2> /dev/null || true; done
  for pid in $station_pid $tnc_pid; do wait "$pid" 2> /dev/null || true; done
  echo
  if [[ -s "$scratch/beacons.log" ]]; then
    echo "Beacons that went out (time, then the packet in monitor form):"
    cat "$scratch/beacons.log"
  else
    echo "No beacon went out."
  fi
  if [[ -s "$scratch/wm918sim.err" ]]; then sed 's/^/  /' "$scratch/wm918sim.err"; fi
  if $keep; then
    echo "Scratch directory kept: $scratch"
  else
    rm -rf "$scratch"
  fi
  exit "$status"
}
trap finish EXIT

# The sample configuration with an alert interval of 1 minute: the station's first minutes are
# gusty, the gust alert switches to the alert interval, and a first beacon goes out at once.
awk 'substr($0, 1, 1) != "*" { entry++; if (entry == 8) { print "1"; next } } { print }' \
  "$root/examples/METEOBCN.INI" > "$scratch/METEOBCN.INI"
mycall=$(awk 'toupper($1) == "MYCALL" { print toupper($2) }' "$scratch/METEOBCN.INI" | tail -n 1)
addressee=$(printf '%-9s' "${mycall:-N0CALL}")

# Traffic the TNC "hears", so that its window shows packets; one is a message to this station.
cat > "$scratch/heard.txt" <<TEXT
IK2XYZ-9>APRS,WIDE1-1,WIDE2-1:=4527.50N/00912.30E>Mobile in Milano
IZ2ABC>APRS,IR2UFV*,WIDE2-1:@221200z4535.10N/00855.20E_090/004g008t041r000p000P000h93b10155
IK2XYZ-9>APRS,WIDE2-1::${addressee}:Ciao, ricevo il tuo meteo{01
TEXT

"$wm918sim" --scenario "$scenario" --path-file "$scratch/station.path" > /dev/null 2> "$scratch/wm918sim.err" &
station_pid=$!
"$tncsim" --path-file "$scratch/tnc.path" --log "$scratch/beacons.log" --play "$scratch/heard.txt" \
  --play-interval 25 > /dev/null 2> "$scratch/tncsim.err" &
tnc_pid=$!
for _ in $(seq 50); do
  [[ -s "$scratch/station.path" && -s "$scratch/tnc.path" ]] && break
  if ! kill -0 "$station_pid" 2> /dev/null || ! kill -0 "$tnc_pid" 2> /dev/null; then
    cat "$scratch"/*.err >&2
    echo "demo: a simulator did not start (messages above)" >&2
    exit 1
  fi
  sleep 0.1
done
com1=$(cat "$scratch/station.path")
com2=$(cat "$scratch/tnc.path")
echo "Station on $com1, TNC on $com2; meteobcn runs in $scratch"

status=0
if [[ -z "$duration" ]]; then
  (cd "$scratch" && METEOBCN_COM1="$com1" METEOBCN_COM2="$com2" "$meteobcn") || status=$?
else
  unset TMUX  # a tmux server of our own, also when started from inside tmux
  printf 'set -g status off\n' > "$scratch/tmux.conf"
  # The shell stays a moment after the program, so that its last screen can be read.
  tmux -L "$tmux_socket" -f "$scratch/tmux.conf" new-session -d -s demo -x 80 -y 25 \
    "cd '$scratch' && METEOBCN_COM1='$com1' METEOBCN_COM2='$com2' '$meteobcn'; echo \$? > exit_code; sleep 30"
  sleep "$duration"
  tmux -L "$tmux_socket" send-keys -t demo Escape
  for _ in $(seq 100); do
    [[ -s "$scratch/exit_code" ]] && break
    sleep 0.1
  done
  tmux -L "$tmux_socket" capture-pane -p -t demo > "$scratch/screen.txt"
  cat "$scratch/screen.txt"
  status=$(cat "$scratch/exit_code" 2> /dev/null || echo 1)
fi
echo "meteobcn ended with exit code $status"
exit "$status"
