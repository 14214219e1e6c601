#!/usr/bin/env python3
"""Checks the floors of the source tree from its #include lines.

Every folder has a floor; a file may include headers of its own folder and
of folders on lower floors, never of a folder above it. The floors, bottom
up: the platform layer, core/, the subsystems in the order of SUBSYSTEMS,
system/ (the system commands), app/ (the program: start-up, the frame loop,
shutdown). The configuration tool stands beside the engine on the platform
layer and core/; the tools sit on top of everything but app/. Tests,
benchmarks and fuzz targets may include anything and are not checked.

The platform layer's folders (one per service, plus the backends) have no
order among themselves, but their includes must not go round in a circle.

Prints every include that breaks a rule with its file and line, and exits 1
when there is one.
"""
import os
import re
import sys

# Display sits above media: the window procedure hands the movies their
# events and the off-screen device draws the E-mote players, while the
# players read only the windows' state in core/.
SUBSYSTEMS = ["script", "graphics", "resources", "media", "display"]

# Includes that still go up a floor, as (from folder, to folder). Each one is
# a dependency that is yet to be turned round; the list only ever shrinks.
KNOWN_UPWARD = set()

# Folders that may include one beside them: the seed writer shares the fuzz
# targets' own helpers.
ALLOWED_BESIDE = {("tools", "fuzz")}

CHECKED_TOP = {"platform", "core", "system", "app", "cfgtool", "tools"} | set(SUBSYSTEMS)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def floor_of(folder):
    top = folder.split("/")[0]
    if top == "platform":
        return 0
    if top == "core":
        return 1
    if top in SUBSYSTEMS:
        return 2 + SUBSYSTEMS.index(top)
    if top == "cfgtool":
        return 2
    if top == "system":
        return 2 + len(SUBSYSTEMS)
    if top == "app":
        return 3 + len(SUBSYSTEMS)
    if top == "tools":
        return 3 + len(SUBSYSTEMS)   # beside app/, never including it
    return None


def source_files(root):
    for top in sorted(CHECKED_TOP):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith((".cpp", ".h", ".inc")):
                    yield os.path.relpath(os.path.join(folder, name), root)


def includes(root, path):
    with open(os.path.join(root, path), encoding="latin-1") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            if not os.path.exists(os.path.join(root, target)):
                # A header beside the file, or a generated one.
                local = os.path.normpath(os.path.join(os.path.dirname(path), target))
                if not os.path.exists(os.path.join(root, local)):
                    continue
                target = local
            yield number, target


def circles(edges):
    """Strongly connected components of more than one folder (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    root = os.path.abspath(root)
    problems = []
    edges = {}
    for path in source_files(root):
        src = os.path.dirname(path)
        for number, target in includes(root, path):
            dst = os.path.dirname(target)
            if dst == src:
                continue
            pair = (src.split("/")[0], dst.split("/")[0])
            if pair in KNOWN_UPWARD or (src, dst) in KNOWN_UPWARD or pair in ALLOWED_BESIDE:
                continue
            edges.setdefault(src, set()).add(dst)
            a, b = floor_of(src), floor_of(dst)
            if b is None:
                problems.append(f"{path}:{number}: includes {target}, outside the engine's folders")
            elif b > a or (b == a and src.split("/")[0] != dst.split("/")[0]):
                problems.append(f"{path}:{number}: {src}/ includes {target}, a floor above or beside it")
    for group in circles(edges):
        problems.append("circle between folders: " + " -> ".join(group))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
