#!/usr/bin/env python3
"""Fails when a file includes a header of a library its target does not link.

Reads the targets that CMake exports at configure time (layers.json in the
build folder: each library's and executable's sources, direct links, and the
folders and headers a library owns) and the include lines of the sources.

A header belongs to the library listed in GX_HEADERS, else to the library that
compiles the .cpp beside it, else to the library whose header folder is its
deepest enclosing folder. A source of a target, and every header a library
owns, may include only headers of that target and of what it links, directly
or transitively. A header no library owns is a fault too. Test support headers
(in a testing/ folder, or named *TestSupport.h or *Fixture.h) are checked as
part of each target that includes them.

Usage: check_layers.py <build folder or layers.json>
"""

import json
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
CHECKED_ROOTS = ("geofixd/", "platform/", "podcasts/", "tools/", "tests/")
HEADER_SUFFIXES = (".h", ".hpp")


def load(path):
    if os.path.isdir(path):
        path = os.path.join(path, "layers.json")
    with open(path, encoding="utf-8") as f:
        return json.load(f)


class Layers:
    def __init__(self, graph):
        self.root = os.path.realpath(graph["source_dir"])
        self.targets = graph["targets"]
        self.explicit = {}
        self.beside = {}
        self.folders = []
        for name, t in sorted(self.targets.items()):
            for h in t.get("headers", []):
                self.explicit[self._rel(h)] = name
            if t["type"] != "EXECUTABLE":
                for s in t.get("sources", []):
                    rel = self._rel(s)
                    if rel is not None and rel.endswith((".cpp", ".c")):
                        stem = os.path.splitext(rel)[0]
                        for suffix in HEADER_SUFFIXES:
                            self.beside.setdefault(stem + suffix, name)
                for d in t.get("header_dirs", []):
                    rel = self._rel(d)
                    if rel is not None:
                        self.folders.append((rel.rstrip("/") + "/", name))
        # Deepest folder first.
        self.folders.sort(key=lambda f: -len(f[0]))
        self._closure = {}

    def _rel(self, path):
        if not os.path.isabs(path):
            path = os.path.join(self.root, path)
        rel = os.path.relpath(os.path.realpath(path), self.root)
        return None if rel.startswith("..") else rel

    def owner(self, header):
        """The library a header (relative to the source folder) belongs to."""
        if header in self.explicit:
            return self.explicit[header]
        if header in self.beside:
            return self.beside[header]
        for folder, name in self.folders:
            if header.startswith(folder):
                return name
        return None

    def reach(self, name):
        """The target and everything it links, directly or transitively."""
        if name not in self._closure:
            seen = {name}
            stack = [name]
            while stack:
                for dep in self.targets.get(stack.pop(), {}).get("links", []):
                    if dep not in seen:
                        seen.add(dep)
                        stack.append(dep)
            self._closure[name] = seen
        return self._closure[name]

    def files(self):
        """(file, target) pairs to check: each target's sources, each owned header."""
        pairs = set()
        for name, t in self.targets.items():
            for s in t.get("sources", []):
                rel = self._rel(s)
                if rel is not None and rel.startswith(CHECKED_ROOTS):
                    pairs.add((rel, name))
        for top in CHECKED_ROOTS:
            for dirpath, _, names in os.walk(os.path.join(self.root, top)):
                rel_dir = os.path.relpath(dirpath, self.root)
                for n in names:
                    rel = os.path.join(rel_dir, n)
                    if not n.endswith(HEADER_SUFFIXES) or self.is_test_support(rel):
                        continue
                    owner = self.owner(rel)
                    if owner is not None:
                        pairs.add((rel, owner))
        return sorted(pairs)

    @staticmethod
    def is_test_support(rel):
        return "/testing/" in "/" + rel or rel.endswith(("TestSupport.h", "Fixture.h"))

    def _check(self, rel, target, out, visited):
        if (rel, target) in visited:
            return
        visited.add((rel, target))
        try:
            with open(os.path.join(self.root, rel), encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            return
        for m in INCLUDE.finditer(text):
            inc = m.group(1)
            if not inc.startswith(CHECKED_ROOTS) or not os.path.exists(os.path.join(self.root, inc)):
                continue
            owner = self.owner(inc)
            line = text.count("\n", 0, m.start()) + 1
            if owner is None:
                out.append(f"{rel}:{line}: {inc} belongs to no library ({target})")
            elif owner not in self.reach(target):
                out.append(f"{rel}:{line}: {target} includes {inc} of {owner}, which it does not link")
            elif self.is_test_support(inc):
                self._check(inc, target, out, visited)

    def faults(self):
        out = []
        visited = set()
        for rel, target in self.files():
            self._check(rel, target, out, visited)
        return sorted(set(out))


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    faults = Layers(load(argv[1])).faults()
    for f in faults:
        print(f)
    if faults:
        print(f"check_layers: {len(faults)} include(s) across layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
