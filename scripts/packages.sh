# shellcheck shell=bash disable=SC2034  # sourced: the arrays are used by the scripts that source it
# The Debian packages of the project, in one place; sourced by the scripts beside it.
# Needed to build the program and the simulators (all the demo needs):
PROGRAM_PACKAGES=(g++ cmake make pkg-config libncurses-dev)
# Needed besides to build and run the tests (python3 runs the end-to-end tests of the built
# programs, tmux holds their terminal; clang builds the sanitizer run):
TEST_PACKAGES=(clang libgtest-dev libgmock-dev libbenchmark-dev tmux python3)
# Needed besides for the package checks of the CI: the .deb and its dependencies, the man pages.
PACKAGING_PACKAGES=(dpkg-dev man-db)
# Installed with the others, but the build goes on without them: direwolf (Dire Wolf with atest,
# gen_packets and decode_aprs) for the round trip through a software TNC and the checks of the
# beacons against an APRS decoder; those tests are skipped, with a message, where it cannot be installed.
# linux-perf for bench/live_process.py (run by hand), which measures beside an idle Dire Wolf too.
OPTIONAL_PACKAGES=(direwolf linux-perf)
