"""Record signatures made by one process verify in another (the device key
file is shared through the daemon's library directory) and fail for one
changed byte of the record or of the signature."""
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

TOOL = os.path.join(os.environ.get("GX_BINARY_DIR", "build"), "tests", "tools", "gx_toffle_tool")


class ToffleTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="gx_toffle_")
        self.env = dict(os.environ, PLATFORM_ROOT=self.root)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def run_tool(self, *args):
        return subprocess.run([TOOL, *args], env=self.env, capture_output=True, text=True, timeout=60)

    def test_signature_verifies_in_a_second_process_only_for_the_same_bytes(self):
        signed = self.run_tool("sign", "row 17: bundle com.example.app")
        self.assertEqual(signed.returncode, 0, signed.stderr)
        sig = signed.stdout.strip()
        self.assertEqual(len(sig), 64)
        self.assertEqual(self.run_tool("verify", "row 17: bundle com.example.app", sig).returncode, 0)
        self.assertEqual(self.run_tool("verify", "row 17: bundle com.example.apq", sig).returncode, 1)
        flipped = sig[:-1] + ("0" if sig[-1] != "0" else "1")
        self.assertEqual(self.run_tool("verify", "row 17: bundle com.example.app", flipped).returncode, 1)

        keys = [os.path.join(d, f) for d, _, fs in os.walk(self.root) for f in fs if f == "toffle.key"]
        self.assertEqual(len(keys), 1)
        self.assertEqual(stat.S_IMODE(os.stat(keys[0]).st_mode), 0o600)


if __name__ == "__main__":
    unittest.main()
