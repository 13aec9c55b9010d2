#!/usr/bin/env bash
# Makes sure the Debian packages of a task are installed: "program" (the program and the simulators,
# for the demo), "test" (the build and the tests, the default), "cross" (the tests and the arm64
# and armhf cross builds) or "ci" (all of it and the package checks). As root it installs what is
# missing (without asking anything), adding the cross builds' architectures first; otherwise it
# names the packages and stops.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=packages.sh
source "$here/packages.sh"

cross_packages=("${CROSS_PACKAGES[@]}")
for architecture in "${CROSS_ARCHITECTURES[@]}"; do
  cross_packages+=("${CROSS_LIBRARIES[@]/%/:$architecture}")
done
architectures=()
task=${1:-test}
case "$task" in
  program) REQUIRED_PACKAGES=("${PROGRAM_PACKAGES[@]}"); OPTIONAL_PACKAGES=() ;;
  test) REQUIRED_PACKAGES=("${PROGRAM_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  cross) REQUIRED_PACKAGES=("${PROGRAM_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${cross_packages[@]}")
    architectures=("${CROSS_ARCHITECTURES[@]}") ;;
  ci) REQUIRED_PACKAGES=("${PROGRAM_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}" "${cross_packages[@]}")
    architectures=("${CROSS_ARCHITECTURES[@]}") ;;
  *) echo "usage: scripts/setup.sh [program | test | cross | ci]" >&2; exit 2 ;;
esac

# The browser test's npm packages (tests/web/package.json, at the versions of its lock file), into
# tests/web/node_modules: the only download of the tests, done here and never while they run.
if [[ $task != program && ! -f "$here/../tests/web/node_modules/axe-core/axe.min.js" ]]; then
  if command -v npm >/dev/null; then
    echo "setup: installing the browser test's npm packages (axe-core) into tests/web/node_modules" >&2
    npm ci --prefix "$here/../tests/web" --no-audit --no-fund --loglevel=error </dev/null >&2 ||
      echo "setup: npm ci failed: the browser test will say that axe-core is missing" >&2
  else
    echo "setup: npm is not installed: the browser test needs it for axe-core (install Node.js with npm)" >&2
  fi
fi

# The architectures apt has not been told of yet; their package lists come with the update below.
missing_architectures=()
for architecture in "${architectures[@]+"${architectures[@]}"}"; do
  dpkg --print-foreign-architectures | grep -qx "$architecture" || missing_architectures+=("$architecture")
done

missing_of() {
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      printf '%s\n' "$package"
    fi
  done
}

mapfile -t missing_required < <(missing_of "${REQUIRED_PACKAGES[@]}")
mapfile -t missing_optional < <(missing_of "${OPTIONAL_PACKAGES[@]+"${OPTIONAL_PACKAGES[@]}"}")
missing=("${missing_required[@]}" "${missing_optional[@]}")
[[ ${#missing[@]} -eq 0 && ${#missing_architectures[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  for architecture in "${missing_architectures[@]+"${missing_architectures[@]}"}"; do
    echo "setup: adding the architecture $architecture" >&2
    dpkg --add-architecture "$architecture"
  done
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  # Offline, the package lists at hand may still do; and an optional package must not stop the build.
  apt-get update -qq </dev/null || echo "setup: apt-get update failed; trying with the package lists at hand" >&2
  if [[ ${#missing_required[@]} -gt 0 ]] &&
     ! apt-get install -y -qq --no-install-recommends "${missing_required[@]}" </dev/null; then
    echo "setup: could not install ${missing_required[*]}; install them with apt-get and run again" >&2
    exit 1
  fi
  if [[ ${#missing_optional[@]} -gt 0 ]] &&
     ! apt-get install -y -qq --no-install-recommends "${missing_optional[@]}" </dev/null; then
    echo "setup: could not install ${missing_optional[*]}; the checks that use them are skipped" >&2
  fi
  exit 0
fi

if [[ ${#missing_architectures[@]} -gt 0 ]]; then
  echo "setup: the cross builds need the architectures ${missing_architectures[*]}" >&2
  echo "setup: add each with:  sudo dpkg --add-architecture ARCH; then: sudo apt-get update" >&2
fi
if [[ ${#missing_required[@]} -gt 0 ]]; then
  echo "setup: these Debian packages are missing: ${missing_required[*]}" >&2
  echo "setup: install them with:  sudo apt-get install ${missing[*]}" >&2
fi
if [[ ${#missing_architectures[@]} -gt 0 || ${#missing_required[@]} -gt 0 ]]; then
  echo "setup: (or run this script as root: sudo $0 $task)" >&2
  exit 1
fi
echo "setup: optional package(s) not installed: ${missing_optional[*]}; the checks that use them are skipped" >&2
echo "setup: to have them:  sudo apt-get install ${missing_optional[*]}" >&2
