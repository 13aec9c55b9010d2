#!/usr/bin/env bash
# Builds the program and runs it in this terminal, in a scratch directory with the sample
# configuration. Serial ports not set in the environment are absent. Esc ends it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh"

run_dir="$root/.demo"
mkdir -p "$run_dir"
cp "$root/examples/METEOBCN.INI" "$run_dir/METEOBCN.INI"
for port in 1 2 3 4; do
  export "METEOBCN_COM$port=$(printenv "METEOBCN_COM$port" || echo none)"
done
cd "$run_dir"
exec "$root/build/meteobcn"
