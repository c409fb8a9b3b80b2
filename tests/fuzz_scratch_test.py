#!/usr/bin/env python3
"""Every fuzz target of the build, fed one empty input, leaves TMPDIR as it found it.

The targets keep scratch files and folders in the temporary folder for their
run; what an exit handler fails to remove piles up there run after run.
"""
import os
import subprocess
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

BINARY_DIR = os.environ.get("GX_BINARY_DIR", "build")


def fuzz_targets():
    """(program, target) for every target of every folder's replay program."""
    found = []
    for program in ("geofixd", "platform", "podcasts"):
        for folder, _, names in os.walk(os.path.join(BINARY_DIR, program)):
            for name in names:
                path = os.path.join(folder, name)
                if name.endswith("_fuzzers") and os.access(path, os.X_OK):
                    listed = subprocess.run([path, "--list"], capture_output=True, text=True, check=True)
                    found.extend((path, target) for target in listed.stdout.split())
    return sorted(found)


class FuzzScratchTest(unittest.TestCase):
    def test_no_target_leaves_anything_in_the_temporary_folder(self):
        targets = fuzz_targets()
        self.assertGreater(len(targets), 0, "no fuzz targets under %s" % BINARY_DIR)
        # Short folders: a target's sockets go under TMPDIR, and socket paths are short.
        with tempfile.TemporaryDirectory(prefix="gxfs.") as scratch:
            empty = os.path.join(scratch, "empty")
            open(empty, "wb").close()

            def run(program_and_target):
                program, target = program_and_target
                tmp = tempfile.mkdtemp(dir=scratch)
                r = subprocess.run([program, target, empty], cwd=os.path.dirname(program),
                                   env=dict(os.environ, TMPDIR=tmp), stdin=subprocess.DEVNULL, capture_output=True,
                                   timeout=300)
                return target, r, sorted(os.listdir(tmp))

            with ThreadPoolExecutor(max_workers=4) as pool:
                results = list(pool.map(run, targets))
        for target, r, left in results:
            with self.subTest(target=target):
                self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace")[-2000:])
                self.assertEqual(left, [])


if __name__ == "__main__":
    unittest.main()
