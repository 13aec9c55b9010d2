# shellcheck shell=bash disable=SC2034  # sourced: the arrays are used by the scripts that source it
# The Debian packages of the project, in one place; sourced by the scripts beside it.
# Needed to build and test:
# (python3 runs the end-to-end tests of the built programs.)
REQUIRED_PACKAGES=(g++ clang cmake make pkg-config libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev tmux python3)
# Used where present: the end-to-end checks of the beacons against an APRS decoder.
OPTIONAL_PACKAGES=(direwolf)
