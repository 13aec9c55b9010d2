#!/usr/bin/env python3
"""Checks every #include "..." of the project against the folder table of docs/architecture.md.

A row names its folders (several make one unit, which includes itself freely) and, under "uses",
the folders its files may include; "the system" stands for the system's row. Fails on a source file
in no row's folder, on an include its row does not allow, on a used folder listed before the user
(the table's order is the layering), and on a use the tree no longer has (so the table stays true).
Usage: include_layers_test.py ROOT
"""
import os
import pathlib
import re
import sys

SOURCE_SUFFIXES = {".cpp", ".h", ".in"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
FOLDER = re.compile(r"`([a-z0-9_/]+/)`")
SYSTEM = "the system"


def read_table(architecture):
    """The rows of the Folders table, in order: (folders, uses)."""
    text = architecture.read_text(encoding="utf-8")
    section = text.split("## Folders", 1)[1].split("\n## ", 1)[0]
    rows = []
    for line in section.splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) != 3 or cells[0] in ("folder", "---"):
            continue
        rows.append((FOLDER.findall(cells[0]), cells[2]))
    system_row = next((i for i, (folders, _) in enumerate(rows) if len(folders) > 1), None)
    if system_row is None:
        sys.exit("include_layers: no row of several folders (the system) in the Folders table")
    row_of_folder = {folder: i for i, (folders, _) in enumerate(rows) for folder in folders}
    table = []
    for folders, uses_cell in rows:
        # A name that is no folder of the table stays a name, and is told.
        uses = {row_of_folder.get(name, name) for name in FOLDER.findall(uses_cell)}
        if SYSTEM in uses_cell:
            uses.add(system_row)
        table.append((folders, uses))
    return table


def project_files(root):
    """Every file of the project, never entering the build folders (/build*/ in .gitignore, which
    change under a build running beside) or hidden ones."""
    for folder, subfolders, files in os.walk(root):
        at_root = pathlib.Path(folder) == root
        subfolders[:] = sorted(d for d in subfolders if not d.startswith(".") and not (at_root and d.startswith("build")))
        for name in sorted(files):
            yield pathlib.Path(folder) / name


def row_of(path, table):
    """The row whose folder is the longest prefix of path, or None."""
    best, best_length = None, -1
    for index, (folders, _) in enumerate(table):
        for folder in folders:
            if path.startswith(folder) and len(folder) > best_length:
                best, best_length = index, len(folder)
    return best


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    table = read_table(root / "docs" / "architecture.md")
    problems = []
    for index, (folders, uses) in enumerate(table):
        for use in uses:
            if isinstance(use, str):
                problems.append(f"row {folders}: uses {use}, which is no folder of the table")
            elif use <= index:
                problems.append(f"row {folders}: uses {table[use][0]}, listed before it")
    seen = {index: set() for index in range(len(table))}
    for source in project_files(root):
        if source.suffix not in SOURCE_SUFFIXES:
            continue
        relative = source.relative_to(root).as_posix()
        row = row_of(relative, table)
        includes = INCLUDE.findall(source.read_text(encoding="utf-8", errors="replace"))
        if row is None:
            if includes:
                problems.append(f"{relative}: in no folder of the table")
            continue
        for include in includes:
            beside = (source.parent / include).resolve()
            target = beside.relative_to(root).as_posix() if beside.is_file() else include
            if not (root / target).is_file():
                problems.append(f'{relative}: #include "{include}" names no file of the project')
                continue
            target_row = row_of(target, table)
            if target_row == row:
                continue
            if target_row is None or target_row not in table[row][1]:
                where = "a folder not in the table" if target_row is None else table[target_row][0]
                problems.append(f'{relative}: #include "{include}" reaches {where}, not in the uses of {table[row][0]}')
            else:
                seen[row].add(target_row)
    for index, (folders, uses) in enumerate(table):
        for use in uses:
            if isinstance(use, int) and use not in seen[index]:
                problems.append(f"row {folders}: uses {table[use][0]}, which none of its files includes")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
