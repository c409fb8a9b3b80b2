#!/usr/bin/env python3
"""The tests of a folder share one program, so no test file sets up process state for the whole program.

What a file sets up for its tests goes through PLAT_TEST_FILE_ENVIRONMENT (platform/testing/FileEnvironment.h),
which reaches only that file's tests; a global environment would reach every file of the folder.
"""
import os
import re
import unittest

SOURCE = os.environ.get("GX_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
GLOBAL = re.compile(r"\bAddGlobalTestEnvironment\s*\(")


def check_files():
    """The test and fuzz sources and the headers of the source folders, as paths under SOURCE."""
    found = []
    for top in ("geofixd", "platform", "podcasts", "tools", "cmake"):
        for folder, _, names in os.walk(os.path.join(SOURCE, top)):
            for name in names:
                if name.endswith(("_test.cpp", "_fuzz.cpp", ".h")):
                    found.append(os.path.relpath(os.path.join(folder, name), SOURCE))
    return sorted(found)


class TestProgramsTest(unittest.TestCase):
    def test_no_test_file_adds_a_global_environment(self):
        files = check_files()
        self.assertTrue(any(f.endswith("_test.cpp") for f in files))
        offenders = []
        for name in files:
            if name == "platform/testing/FileEnvironment.h":
                continue
            with open(os.path.join(SOURCE, name), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    if GLOBAL.search(line.split("//", 1)[0]):
                        offenders.append("%s:%d" % (name, number))
        self.assertEqual(offenders, [], "use PLAT_TEST_FILE_ENVIRONMENT")


if __name__ == "__main__":
    unittest.main()
