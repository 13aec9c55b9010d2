#!/usr/bin/env python3
"""Holds that the system's state has one reset: ResetSystemState, gathering each module's own.

The system's globals are the names its headers declare extern. Outside the six system folders no
file may reset a list of them itself: two resets (to 0, false, an empty text, a start-up value,
fill or Clear) within a few lines, or one statement resetting two at once, fail. Inside, every
Reset...State procedure a module defines must be called by ResetSystemState, the only one defined.
Usage: reset_lists_test.py ROOT
"""
import os
import pathlib
import re
import sys

SYSTEM = ("core", "station", "display", "trend", "config", "serial")
GATHERING = "core/system_state.cpp"
NEAR_LINES = 3  # resets this close together make a list


def system_globals(root):
    names = set()
    for folder in SYSTEM:
        for header in (root / folder).glob("*.h"):
            text = re.sub(r"//.*", "", header.read_text(encoding="utf-8"))
            for match in re.finditer(r"^\s*extern\s+([^;]*);", text, re.M):
                declaration = match.group(1)
                while re.search(r"<[^<>]*>", declaration):
                    declaration = re.sub(r"<[^<>]*>", "", declaration)
                for piece in declaration.split(","):
                    identifiers = re.findall(r"[A-Za-z_]\w*", piece)
                    if identifiers:
                        names.add(identifiers[-1])
    return names


def reset_pattern(names):
    name = r"\b(?:%s)\b(?:\s*\[[^\]]*\])?" % "|".join(sorted(names, key=len, reverse=True))
    start_value = r"""(?:0|false|Text\(\)|""|\{\}|\{0, 0\}|NoCallDetected|' ')"""
    assignment = rf"{name}\s*=\s*(?:{name}\s*=\s*)*{start_value}\s*;"
    call = rf"{name}\.(?:fill\((?:0|false|Text\(\))?\)|Clear\(\))"
    chained = rf"{name}\s*=\s*{name}\s*="
    return re.compile(rf"(?:{assignment}|{call})"), re.compile(chained)


def sources(root):
    """The C++ files of the project, never entering the build folders (/build*/ in .gitignore,
    which change under a build running beside) or hidden ones."""
    for folder, subfolders, files in os.walk(root):
        at_root = pathlib.Path(folder) == root
        subfolders[:] = sorted(d for d in subfolders if not d.startswith(".") and not (at_root and d.startswith("build")))
        for name in sorted(files):
            path = pathlib.Path(folder) / name
            if path.suffix in (".cpp", ".h"):
                yield path, path.relative_to(root).parts


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    reset, chained = reset_pattern(system_globals(root))
    problems = []
    procedures, definitions = set(), []
    for path, parts in sources(root):
        relative = "/".join(parts)
        text = path.read_text(encoding="utf-8", errors="replace")
        if parts[0] in SYSTEM:
            procedures |= set(re.findall(r"^void (Reset\w+State)\(\) \{", text, re.M))
        if re.search(r"^void ResetSystemState\(\) \{", text, re.M):
            definitions.append(relative)
        if parts[0] in SYSTEM:
            continue
        last = None
        for number, line in enumerate(text.splitlines(), 1):
            code = line.split("//", 1)[0]
            if chained.search(code) and reset.search(code):
                problems.append(f"{relative}:{number}: resets several of the system's globals: {line.strip()}")
            if reset.search(code):
                if last is not None and number - last <= NEAR_LINES:
                    problems.append(f"{relative}:{number}: a list of the system's globals reset: {line.strip()}")
                last = number
    if definitions != [GATHERING]:
        problems.append(f"ResetSystemState defined in {definitions or 'no file'}, not in {GATHERING} alone")
    gathering = (root / GATHERING).read_text(encoding="utf-8")
    for procedure in sorted(procedures - {"ResetSystemState"}):
        if not re.search(rf"^\s*{procedure}\(\);", gathering, re.M):
            problems.append(f"{procedure} is not called by ResetSystemState")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
