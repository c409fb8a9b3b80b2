"""The tools that answer with what they read (gx-notify get, gx-lock state) exit 1 when the answer cannot be
written: a caller must not take an empty answer for the state."""
import os
import subprocess
import tempfile
import unittest

BIN = os.environ.get("GX_BINARY_DIR", "build")


class ToolOutputTest(unittest.TestCase):
    def test_an_answer_that_cannot_be_written_is_a_failure(self):
        cases = ([os.path.join(BIN, "tools", "gx-notify"), "get", "com.example.state"],
                 [os.path.join(BIN, "tools", "gx-lock", "gx-lock"), "state"])
        with tempfile.TemporaryDirectory() as root:
            env = dict(os.environ, PLATFORM_ROOT=root)
            for argv in cases:
                answered = subprocess.run(argv, capture_output=True, env=env, timeout=60)
                self.assertEqual(answered.returncode, 0, answered.stderr)
                self.assertTrue(answered.stdout)
                with open("/dev/full", "w") as full:
                    unwritten = subprocess.run(argv, stdout=full, stderr=subprocess.PIPE, env=env, timeout=60)
                self.assertEqual(unwritten.returncode, 1, argv)


if __name__ == "__main__":
    unittest.main()
