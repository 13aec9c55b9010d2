# The Debian packages of the project, in one place; sourced by the scripts beside it.
# Needed to build and test:
REQUIRED_PACKAGES=(g++ clang cmake make pkg-config libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev tmux)
# Used where present: the end-to-end checks of the beacons against an APRS decoder.
OPTIONAL_PACKAGES=(direwolf)
