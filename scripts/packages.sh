# shellcheck shell=bash disable=SC2034  # sourced: the arrays are used by the scripts that source it
# The Debian packages of the project, in one place; sourced by the scripts beside it.
# Needed to build the program, the web page and the simulators (all the demo needs); libmosquitto-dev
# for the MQTT output, libsqlite3-dev for the archive, libcpp-httplib-dev for the web page:
PROGRAM_PACKAGES=(g++ cmake make pkg-config libncurses-dev libmosquitto-dev libsqlite3-dev libcpp-httplib-dev)
# Needed besides to build and run the tests (python3 runs the end-to-end tests of the built
# programs, tmux holds their terminal; clang builds the sanitizer run and clang-format checks the
# sources; the MQTT tests start their own mosquitto, with a test CA made by openssl, and read its
# messages with nlohmann's JSON, the end-to-end run with mosquitto_sub; sqlite3 reads the archive,
# chromium headless through chromium-driver and python3-selenium loads the web page, python3-jinja2
# renders Home Assistant's templates of the discovery configs):
TEST_PACKAGES=(clang clang-format libgtest-dev libgmock-dev libbenchmark-dev tmux python3 mosquitto mosquitto-clients
               openssl nlohmann-json3-dev sqlite3 chromium chromium-driver python3-selenium python3-jinja2)
# Needed besides for the package checks of the CI: the .deb and its dependencies, the man pages,
# lintian on the .deb, logrotate for the package's log rotation, checked once it is installed.
PACKAGING_PACKAGES=(dpkg-dev man-db lintian logrotate)
# Needed besides for the cross builds (scripts/cross.sh): the cross compilers, qemu-user to run
# their tests, and the target libraries of the program and the tests, one of each per architecture
# in CROSS_ARCHITECTURES (setup.sh adds them with dpkg --add-architecture; CROSS_LIBRARIES get the
# architecture's suffix, e.g. libncurses-dev:arm64).
CROSS_ARCHITECTURES=(arm64 armhf)
CROSS_PACKAGES=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user)
CROSS_LIBRARIES=(libncurses-dev libmosquitto-dev libsqlite3-dev libcpp-httplib-dev libgtest-dev libgmock-dev)
# Installed with the others, but the build goes on without them: direwolf (Dire Wolf with atest,
# gen_packets and decode_aprs) for the round trip through a software TNC and the checks of the
# beacons against an APRS decoder; ser2net for the test of the README's ser2net example (under
# systemd its service starts with Debian's sample, on localhost ports 2000-3001 only). The tests
# that use them are skipped, with a message, where they cannot be installed. linux-perf for
# bench/live_process.py (run by hand), which measures beside an idle Dire Wolf too.
OPTIONAL_PACKAGES=(direwolf ser2net linux-perf)
