#!/usr/bin/env python3
"""Checks an armhf build (built with -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64) for a time_t or off_t
of the other size at the edge of a library: usage: time64_check.py BUILD_DIR (scripts/cross.sh
armhf runs it).

  glibc: no program imports an entry that glibc also has in a 64-bit time or offset form
         (clock_gettime beside __clock_gettime64, lseek beside lseek64): the headers chose those.
  the C++ runtime: no program imports the entries of Debian 12's armhf libstdc++ that read the
         calendar clock with its own 32-bit time_t (system_clock::now, the files' times).
  the other libraries: the interface of each library a program needs, its header preprocessed
         for armhf, names no type whose size these flags change. A library whose interface does
         (Debian 12's armhf cpp-httplib) must be one whose every including source file is built
         with -U_TIME_BITS -U_FILE_OFFSET_BITS, the library's own sizes.
"""
import json
import pathlib
import re
import subprocess
import sys

TRIPLET = "arm-linux-gnueabihf"
ROOT = pathlib.Path(__file__).resolve().parent.parent
PROGRAMS = ["meteobcn", "meteobcn-web", "tools/wm918sim", "tools/tncsim"]
# glibc and the C++ runtime: the first is checked by its entries, the second passes no time_t
# (std::chrono has 64-bit counts of its own).
RUNTIME = re.compile(r"^(libc|libm|ld-linux-armhf|libstdc\+\+|libgcc_s)\.so")
CALENDAR_CXX = re.compile(r"^_ZNSt6chrono3_V212system_clock3nowEv$|^_ZNSt10filesystem(7__cxx11)?15last_write_time|"
                          r"file_clock3now")
# Each other library a program may need, with the header that declares its interface.
HEADERS = {
    "libncursesw.so.6": "ncurses.h",
    "libtinfo.so.6": "term.h",
    "libsqlite3.so.0": "sqlite3.h",
    "libmosquitto.so.1": "mosquitto.h",
    "libcpp-httplib.so.0.11": "httplib.h",
}
SIZED = re.compile(r"\b(time_t|suseconds_t|off_t|ino_t|blkcnt_t|fsblkcnt_t|fsfilcnt_t|rlim_t|fpos_t|"
                   r"struct\s+(timespec|timeval|stat|dirent|itimerspec|rusage))\b")


def fail(message):
    print(f"time64_check: {message}", file=sys.stderr)
    sys.exit(1)


def dynamic(binary, what):
    out = subprocess.run([f"{TRIPLET}-readelf", "-W", what, str(binary)], check=True, capture_output=True,
                         text=True).stdout
    return out


def imported(binary):
    names = set()
    for line in dynamic(binary, "--dyn-syms").splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[6] == "UND":
            names.add(fields[7].split("@")[0])
    return names


def needed(binary):
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic(binary, "--dynamic"))


def narrow_glibc_entries():
    """The glibc entries with a 64-bit time or offset twin: clock_gettime (__clock_gettime64),
    gmtime_r (__gmtime64_r), stat64 (__stat64_time64), lseek (lseek64)."""
    exported = set()
    for line in dynamic(pathlib.Path(f"/usr/lib/{TRIPLET}/libc.so.6"), "--dyn-syms").splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[6] != "UND":
            exported.add(fields[7].split("@")[0])
    narrow = {name for name in exported if name + "64" in exported}
    for name in exported:
        if name.startswith("__") and "64" in name:
            base = name[2:]
            base = base[: -len("_time64")] if base.endswith("_time64") else base.replace("64", "", 1)
            if base in exported:
                narrow.add(base)
    return narrow


def header_text(header):
    """The declarations of header itself, preprocessed as the armhf build sees them."""
    out = subprocess.run([f"{TRIPLET}-g++", "-std=c++20", "-D_TIME_BITS=64", "-D_FILE_OFFSET_BITS=64", "-E", "-x",
                          "c++", "-"], input=f"#include <{header}>\n", check=True, capture_output=True,
                         text=True).stdout
    own, keep = [], False
    for line in out.splitlines():
        marker = re.match(r'^# \d+ "([^"]+)"', line)
        if marker:
            keep = marker.group(1).endswith("/" + header)
        elif keep:
            own.append(line)
    return "\n".join(own)


def built_with_library_sizes(build, header):
    """The sources including header, and whether each is compiled with -U_TIME_BITS -U_FILE_OFFSET_BITS."""
    # Each object file's compile command, by the object's path (its -o, from the command's folder).
    by_object = {}
    for entry in json.loads((build / "compile_commands.json").read_text()):
        output = re.search(r" -o (\S+)", entry["command"])
        if output:
            by_object[(pathlib.Path(entry["directory"]) / output[1]).resolve()] = entry
    found = {}
    for depfile in build.rglob("*.o.d"):
        if re.search(r"[/ ]" + re.escape(header) + r"\b", depfile.read_text()):
            entry = by_object.get(depfile.with_suffix("").resolve())
            if entry is None:
                fail(f"no compile command for {depfile}")
            found[entry["file"]] = "-U_TIME_BITS" in entry["command"] and "-U_FILE_OFFSET_BITS" in entry["command"]
    return found


def main():
    if len(sys.argv) != 2:
        fail("usage: time64_check.py BUILD_DIR")
    build = pathlib.Path(sys.argv[1]).resolve()
    narrow = narrow_glibc_entries()
    libraries = set()
    for program in PROGRAMS:
        binary = build / program
        wrong = sorted(imported(binary) & narrow)
        if wrong:
            fail(f"{program} calls glibc's 32-bit time or offset entries: {' '.join(wrong)}")
        calendar = sorted(name for name in imported(binary) if CALENDAR_CXX.search(name))
        if calendar:
            fail(f"{program} reads the calendar clock through the C++ runtime's 32-bit time_t: {' '.join(calendar)}")
        print(f"{program}: glibc entries all of 64-bit time and offsets ({len(narrow)} narrow ones none of them), "
              "no calendar clock of the C++ runtime")
        libraries.update(library for library in needed(binary) if not RUNTIME.match(library))
    for library in sorted(libraries):
        if library not in HEADERS:
            fail(f"{library} is needed but not known here: add its header to HEADERS")
        header = HEADERS[library]
        sized = sorted({match.group(0) for match in SIZED.finditer(header_text(header))})
        if not sized:
            print(f"{library} ({header}): its interface names no type of time or offset size")
            continue
        sources = built_with_library_sizes(build, header)
        if not sources or not all(sources.values()):
            fail(f"{library} ({header}) passes {', '.join(sized)}, and these sources include it with the "
                 f"build's sizes: {' '.join(source for source, ok in sources.items() if not ok) or '(none found)'}")
        print(f"{library} ({header}) passes {', '.join(sized)}: its including sources are built with the "
              f"library's sizes: {' '.join(sorted(pathlib.Path(s).relative_to(ROOT).as_posix() for s in sources))}")


main()
