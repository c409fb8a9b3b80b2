"""The tools that answer with what they read (gx-notify get, gx-lock state, gx-alert list) exit 1 when the answer
cannot be written or read: a caller must not take an empty answer for the state."""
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

    def test_an_alert_list_from_a_folder_it_cannot_use_is_a_failure(self):
        gx_alert = os.path.join(BIN, "tools", "gx-alert", "gx-alert")

        def open_to_others(folder):
            os.makedirs(folder)
            os.chmod(folder, 0o755)

        def not_a_folder(folder):
            os.makedirs(os.path.dirname(folder))
            open(folder, "w").close()

        for make in (open_to_others, not_a_folder):
            with tempfile.TemporaryDirectory() as root:
                env = dict(os.environ, PLATFORM_ROOT=root)
                listed = subprocess.run([gx_alert, "list"], capture_output=True, env=env, timeout=60)
                # No folder yet: no alert is pending.
                self.assertEqual((listed.returncode, listed.stdout), (0, b""), listed.stderr)
                folder = os.path.join(root, "run", "alerts")
                make(folder)
                listed = subprocess.run([gx_alert, "list"], capture_output=True, env=env, timeout=60)
                self.assertEqual(listed.returncode, 1, make.__name__)
                self.assertIn(b"alerts folder", listed.stderr, make.__name__)


if __name__ == "__main__":
    unittest.main()
