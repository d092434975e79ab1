#!/usr/bin/env python3
"""Checks the layers: every `#include "<area>/..."` under src/ names the including area itself or
an area its CMakeLists.txt declares in DEPS, and the declared areas form no cycle.

An area is a folder src/<name>/ with a CMakeLists.txt (libraries quarlo_<name> and
quarlo_<name>_gui); a backend folder src/os/<platform>/ is the area os_<platform>. src/main.cpp
may include only the top floor, app. Exit status 1 and one line per fault when the code and the
declared picture disagree.
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
SRC = os.path.join(ROOT, "src")
CALL = re.compile(r"\bquarlo_(?:gui_)?area\s*\(\s*([a-z0-9_]+)(.*?)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s*"([a-z0-9_]+)/(?:([a-z0-9_]+)/)?[^"]*"', re.M)
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc")


def area_folders():
    """Maps each area name to its folder."""
    areas = {}
    for name in sorted(os.listdir(SRC)):
        folder = os.path.join(SRC, name)
        if not os.path.isfile(os.path.join(folder, "CMakeLists.txt")):
            continue
        areas[name] = folder
        for sub in sorted(os.listdir(folder)):
            if os.path.isfile(os.path.join(folder, sub, "CMakeLists.txt")):
                areas[f"{name}_{sub}"] = os.path.join(folder, sub)
    return areas


def declared(areas):
    """The areas each area declares it uses, from the DEPS of its quarlo_area/quarlo_gui_area calls."""
    faults, deps = [], {}
    for area, folder in areas.items():
        text = open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8").read()
        text = re.sub(r"#[^\n]*", "", text)
        deps[area] = set()
        for name, args in CALL.findall(text):
            if name != area:
                faults.append(f"{folder}/CMakeLists.txt: declares the area '{name}', but its folder makes it '{area}'")
            words = args.split()
            if "DEPS" not in words:
                continue
            for dep in words[words.index("DEPS") + 1:]:
                dep = dep[:-4] if dep.endswith("_gui") else dep
                if dep not in areas:
                    faults.append(f"{folder}/CMakeLists.txt: DEPS names '{dep}', which is no area")
                elif dep != area:
                    deps[area].add(dep)
    return deps, faults


def area_of_include(first, second, areas):
    if second and f"{first}_{second}" in areas:
        return f"{first}_{second}"
    return first if first in areas else None


def owner(path, areas):
    """The area a source file belongs to: the deepest area folder holding it."""
    best = None
    for area, folder in areas.items():
        if path.startswith(folder + os.sep) and (best is None or len(folder) > len(areas[best])):
            best = area
    return best


def include_faults(areas, deps):
    faults = []
    files = [os.path.join(SRC, "main.cpp")]
    for folder, _, names in os.walk(SRC):
        files += [os.path.join(folder, n) for n in sorted(names) if n.endswith(SOURCE_EXT)]
    for path in sorted(set(files)):
        if not os.path.isfile(path):
            continue
        me = "main" if path == os.path.join(SRC, "main.cpp") else owner(path, areas)
        if me is None:
            faults.append(f"{os.path.relpath(path, ROOT)}: lies in no area")
            continue
        allowed = {"app"} if me == "main" else deps[me] | {me}
        text = open(path, encoding="utf-8").read()
        for match in INCLUDE.finditer(text):
            target = area_of_include(match.group(1), match.group(2), areas)
            if target is None or target in allowed:
                continue
            line = text.count("\n", 0, match.start()) + 1
            faults.append(f"{os.path.relpath(path, ROOT)}:{line}: includes {match.group(0).strip()!s} "
                          f"but '{me}' does not declare '{target}' in DEPS")
    return faults


def cycle_faults(deps):
    faults, state, stack = [], {}, []

    def visit(area):
        state[area] = "open"
        stack.append(area)
        for dep in sorted(deps[area]):
            if state.get(dep) == "open":
                loop = stack[stack.index(dep):] + [dep]
                faults.append("dependency cycle: " + " -> ".join(loop))
            elif dep not in state:
                visit(dep)
        stack.pop()
        state[area] = "done"

    for area in sorted(deps):
        if area not in state:
            visit(area)
    return faults


def main():
    areas = area_folders()
    deps, faults = declared(areas)
    faults += include_faults(areas, deps)
    faults += cycle_faults(deps)
    for fault in faults:
        print(fault)
    if faults:
        print(f"layer check: {len(faults)} fault(s)")
        return 1
    print(f"layer check: {len(areas)} areas, includes match the declared layers, no cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
