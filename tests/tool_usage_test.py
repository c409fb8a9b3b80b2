"""A tool given an option without the argument that follows it refuses the command line as bad usage: the option
is not taken for that argument."""
import os
import subprocess
import sys
import tempfile
import unittest

BIN = os.environ.get("GX_BINARY_DIR", "build")
SOURCE = os.environ.get("GX_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class ToolUsageTest(unittest.TestCase):
    def test_an_option_without_its_path_writes_nothing(self):
        tool = os.path.join(BIN, "tools", "bw-missingartwork")
        with tempfile.TemporaryDirectory() as folder:
            refused = subprocess.run([tool, "--stations"], cwd=folder, capture_output=True, timeout=60)
            self.assertEqual(refused.returncode, 2, refused.stderr)
            self.assertIn(b"usage", refused.stderr)
            self.assertEqual(os.listdir(folder), [])
            drawn = subprocess.run([tool, "--stations", "art.png"], cwd=folder, capture_output=True, timeout=60)
            self.assertEqual(drawn.returncode, 0, drawn.stderr)
            with open(os.path.join(folder, "art.png"), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_a_number_the_routine_cannot_carry_is_bad_usage(self):
        gxports = os.path.join(SOURCE, "tests", "gxports.py")
        with tempfile.TemporaryDirectory() as root:
            for status in ("2147483648", "-2147483649", "99999999999999999999"):
                refused = subprocess.run([sys.executable, gxports, "--root", root, "authorize", "com.example", status],
                                         capture_output=True, text=True, timeout=60)
                self.assertEqual(refused.returncode, 2, (status, refused.stderr))
                self.assertIn("usage", refused.stderr, status)
                self.assertNotIn("Traceback", refused.stderr, status)


if __name__ == "__main__":
    unittest.main()
