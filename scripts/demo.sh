#!/usr/bin/env bash
# The demo: meteobcn in this terminal against a simulated WM-918 station and a simulated TNC,
# each on a pseudo-terminal, with a sample METEOBCN.INI in a scratch directory. Press Esc to end;
# the beacons that went out are printed afterwards. With --tnc direwolf the TNC is Dire Wolf over
# KISS TCP, its transmit audio going into a WAV file that its own demodulator reads at the end.
set -euo pipefail

usage() {
  cat <<'TEXT'
usage: scripts/demo.sh [--scenario NAME] [--tnc tncsim|direwolf] [--duration SECONDS] [--keep]
                      [--build-dir DIR]
  --scenario NAME     weather of the simulated station (default normal; wm918sim --help lists them)
  --tnc direwolf      Dire Wolf as the TNC (kiss:tcp:127.0.0.1:PORT), no radio: its transmit audio
                      goes into a WAV file, and the packets it hears back from it are printed at the end
                      (default tncsim, the simulated TNC with a command interpreter)
  --duration SECONDS  run unattended for that long inside tmux (80x25), then press Esc and print
                      the last screen; for tests, and for terminals that are not 80x25
  --keep              keep the scratch directory (METEOBCN.INI, the TNC log, the screen)
  --build-dir DIR     build in DIR (default: build/)
TEXT
}

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Under sudo: the packages as root, then the build and the demo as the user who called sudo.
# shellcheck source=invoking_user.sh
source "$root/scripts/invoking_user.sh"
as_invoking_user program "$0" "$@"
build="$root/build"
scenario=normal
tnc=tncsim
duration=""
keep=false
while (($#)); do
  case "$1" in
    --scenario) scenario=${2:?--scenario needs a name}; shift 2 ;;
    --tnc) tnc=${2:?--tnc needs tncsim or direwolf}; shift 2 ;;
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
if [[ "$tnc" != tncsim && "$tnc" != direwolf ]]; then
  echo "demo: --tnc $tnc: expected tncsim or direwolf" >&2
  exit 2
fi
if [[ "$tnc" == direwolf ]]; then
  for tool in direwolf atest gen_packets python3; do
    if ! command -v "$tool" > /dev/null; then
      echo "demo: --tnc direwolf needs $tool (Debian package direwolf; scripts/setup.sh installs it)" >&2
      exit 2
    fi
  done
fi
if [[ -z "$duration" && ! -t 0 ]]; then
  echo "demo: meteobcn needs a terminal; use --duration SECONDS to run it unattended under tmux" >&2
  exit 2
fi

# Build only what the demo runs: the program and the two simulators. Only their packages are
# needed; a build directory made here leaves the tests out, and scripts/build.sh adds them later
# to the same configuration, without building these again.
"$root/scripts/setup.sh" program
writable_build_dir "$build"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  # shellcheck source=configure.sh
  source "$root/scripts/configure.sh"
  configure_build "$build" -DMETEOBCN_TESTS=OFF
fi
cmake --build "$build" -j "$(nproc)" --target meteobcn wm918sim tncsim > /dev/null
if [[ -n "$duration" ]] && ! command -v tmux > /dev/null; then
  echo "demo: --duration runs meteobcn under tmux, which is not installed (sudo apt-get install tmux)" >&2
  exit 2
fi
build=$(cd "$build" && pwd)
# The simulated weather goes into an archive of the demo's own, never into the user's.
archive="$build/demo/archive.sqlite"
mkdir -p "$build/demo"
meteobcn="$build/meteobcn"
wm918sim="$build/tools/wm918sim"
tncsim="$build/tools/tncsim"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/meteobcn-demo.XXXXXX")
station_pid=""
tnc_pid=""
feeder_pid=""
tmux_socket="meteobcn-demo-$$"

# Dire Wolf ends at the end of its audio input; its WAV file then gets the sizes the ALSA file
# plugin leaves unwritten, and atest demodulates it.
finish_direwolf() {
  [[ -n "$feeder_pid" ]] && kill "$feeder_pid" 2> /dev/null
  exec 3>&-
  wait "$tnc_pid" 2> /dev/null || true
  tnc_pid=""
  if [[ ! -s "$scratch/transmitted.wav" ]]; then
    echo "Dire Wolf transmitted nothing."
    return
  fi
  python3 - "$scratch/transmitted.wav" <<'PYTHON'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.find(b"data")
struct.pack_into("<I", data, 4, len(data) - 8)
struct.pack_into("<I", data, at + 4, len(data) - at - 8)
open(sys.argv[1], "wb").write(data)
PYTHON
  echo "Packets that Dire Wolf heard back from its own transmit audio:"
  atest "$scratch/transmitted.wav" 2>&1 | sed 's/\x1b\[[0-9;]*m//g' | grep '^\[[0-9]*\] ' || echo "  (none)"
}

finish() {
  local status=$?
  if [[ -n "$duration" ]]; then tmux -L "$tmux_socket" kill-server 2> /dev/null || true; fi
  echo
  if [[ "$tnc" == direwolf && -n "$tnc_pid" ]]; then finish_direwolf; fi
  for pid in $station_pid $tnc_pid; do kill "$pid" 2> /dev/null || true; done
  for pid in $station_pid $tnc_pid; do wait "$pid" 2> /dev/null || true; done
  if [[ "$tnc" == direwolf ]]; then
    :
  elif [[ -s "$scratch/beacons.log" ]]; then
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
if [[ "$tnc" == tncsim ]]; then
  "$tncsim" --path-file "$scratch/tnc.path" --log "$scratch/beacons.log" --play "$scratch/heard.txt" \
    --play-interval 25 > /dev/null 2> "$scratch/tncsim.err" &
  tnc_pid=$!
else
  # A KISS port that nothing listens on yet, below the dynamic range (Dire Wolf takes no port there).
  kiss_port=""
  for port in $(seq 28001 28100); do
    if ! (exec 4<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; then kiss_port=$port; break; fi
  done
  [[ -n "$kiss_port" ]] || { echo "demo: no free TCP port from 28001 to 28100 for Dire Wolf" >&2; exit 1; }
  mkdir "$scratch/home"
  printf 'pcm.tofile { type file; slave.pcm "null"; file "%s"; format "wav" }\n' "$scratch/transmitted.wav" \
    > "$scratch/home/.asoundrc"
  printf 'ADEVICE stdin tofile\nACHANNELS 1\nARATE 44100\nCHANNEL 0\nMODEM 1200\nAGWPORT 0\nKISSPORT %s\n' \
    "$kiss_port" > "$scratch/direwolf.conf"
  mkfifo "$scratch/audio-in"
  (cd "$scratch" && HOME="$scratch/home" exec direwolf -c direwolf.conf -t 0 -r 44100 -b 16 - < audio-in \
    > direwolf.out 2>&1) &
  tnc_pid=$!
  exec 3> "$scratch/audio-in"  # Dire Wolf's received audio: it runs as long as this stays open
  # The heard packets as audio, one every 25 s; one gen_packets per packet, since it would send a
  # line end as part of the text.
  count=0
  while IFS= read -r packet; do
    count=$((count + 1))
    printf '%s' "$packet" > "$scratch/packet.txt"
    gen_packets -r 44100 -o "$scratch/packet.wav" "$scratch/packet.txt" > /dev/null 2>&1
    tail -c +45 "$scratch/packet.wav" > "$scratch/heard$count.raw"  # the samples, after the 44-byte header
    head -c 44100 /dev/zero >> "$scratch/heard$count.raw"
  done < "$scratch/heard.txt"
  (
    while true; do
      for raw in "$scratch"/heard*.raw; do
        sleep 25 > /dev/null 3>&-  # holds no end of the pipe: Dire Wolf ends as soon as the feeder does
        cat "$raw"
      done
    done
  ) >&3 &
  feeder_pid=$!
  echo "kiss:tcp:127.0.0.1:$kiss_port" > "$scratch/tnc.path"
fi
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
if [[ "$tnc" == direwolf ]]; then
  for _ in $(seq 50); do
    grep -q "Ready to accept KISS TCP client" "$scratch/direwolf.out" 2> /dev/null && break
    sleep 0.1
  done
fi
echo "Station on $com1, TNC on $com2; meteobcn runs in $scratch, its archive is $archive"

status=0
if [[ -z "$duration" ]]; then
  (cd "$scratch" && METEOBCN_COM1="$com1" METEOBCN_COM2="$com2" METEOBCN_ARCHIVE="$archive" "$meteobcn") || status=$?
else
  unset TMUX  # a tmux server of our own, also when started from inside tmux
  printf 'set -g status off\n' > "$scratch/tmux.conf"
  # The shell stays a moment after the program, so that its last screen can be read.
  tmux -L "$tmux_socket" -f "$scratch/tmux.conf" new-session -d -s demo -x 80 -y 25 \
    "cd '$scratch' && METEOBCN_COM1='$com1' METEOBCN_COM2='$com2' METEOBCN_ARCHIVE='$archive' '$meteobcn';"\
" echo \$? > exit_code; sleep 30"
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
echo "Its records: METEOBCN_ARCHIVE=$archive $build/meteobcn-web"
echo "meteobcn ended with exit code $status"
exit "$status"
