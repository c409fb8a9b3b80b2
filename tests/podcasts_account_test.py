"""tools/bw-account: signs in with the token from standard input (never from the arguments), writes a private
file, shows the account without its token and signs out."""
import os
import stat
import subprocess
import tempfile
import unittest

ACCOUNT = os.path.join(os.environ.get("GX_BINARY_DIR", "build"), "tools", "bw-account")


class AccountToolTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.TemporaryDirectory()
        self.addCleanup(self.root.cleanup)
        self.env = dict(os.environ, PLATFORM_ROOT=self.root.name)
        self.path = os.path.join(self.root.name, "var", "mobile", "Library", "Store", "Account.plist")

    def run_tool(self, *args, stdin=""):
        return subprocess.run([ACCOUNT] + list(args), input=stdin, capture_output=True, text=True, env=self.env,
                              timeout=60)

    def test_sign_in_show_and_sign_out(self):
        r = self.run_tool("signin", "--dsid", "123", "--name", "Local Listener", stdin="tok-secret\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(stat.S_IMODE(os.stat(self.path).st_mode), 0o600)
        shown = self.run_tool("show")
        self.assertEqual(shown.stdout.strip(), "dsid 123 name Local Listener")
        self.assertNotIn("tok-secret", shown.stdout + shown.stderr)
        with open("/dev/full", "w") as full:
            unwritten = subprocess.run([ACCOUNT, "show"], stdout=full, stderr=subprocess.PIPE, env=self.env, timeout=60)
        self.assertEqual(unwritten.returncode, 1)
        os.chmod(self.path, 0o644)
        refused = self.run_tool("show")
        self.assertNotEqual(refused.returncode, 0)
        self.assertNotIn("tok-secret", refused.stdout + refused.stderr)
        # A mistyped sign-out (or show) is bad usage and signs nothing out.
        for words in (("signout", "now"), ("show", "x")):
            self.assertEqual(self.run_tool(*words).returncode, 2, words)
            self.assertTrue(os.path.exists(self.path), words)
        self.assertEqual(self.run_tool("signout").returncode, 0)
        self.assertFalse(os.path.exists(self.path))
        self.assertEqual(self.run_tool("show").stdout.strip(), "signed out")

    def test_refusals(self):
        self.assertNotEqual(self.run_tool("signin", "--dsid", "123", stdin="").returncode, 0)
        for dsid in ("x1", "-18446744073709551615", " -18446744073709551615", "", "99999999999999999999999"):
            self.assertNotEqual(self.run_tool("signin", "--dsid", dsid, stdin="t\n").returncode, 0, dsid)
        self.assertNotEqual(self.run_tool("signin", "--token", "t").returncode, 0)
        self.assertFalse(os.path.exists(self.path))


if __name__ == "__main__":
    unittest.main()
