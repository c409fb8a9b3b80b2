"""Prints a test script's cases, one `Class.method` a line, as unittest would run them (inherited cases too).

CMake calls it at configure time for the scripts whose cases run as tests of their own.
"""
import importlib.util
import os
import sys
import unittest


def cases(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from cases(test)
        else:
            yield test


def main(path):
    sys.path.insert(0, os.path.dirname(os.path.abspath(path)))
    name = os.path.splitext(os.path.basename(path))[0]
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    for test in cases(unittest.TestLoader().loadTestsFromModule(module)):
        # The id is module.Class.method; the script runs its cases by Class.method.
        print(test.id().split(".", 1)[1])


if __name__ == "__main__":
    main(sys.argv[1])
