"""The AES functions against the openssl command line, byte for byte.

Protected tiles are AES-256-CBC with PKCS#7 padding and a zero IV, so
`openssl enc -aes-256-cbc -K <key> -iv 00..` must read what gx_aes_tool
writes and the other way round, for sizes around the 16-byte block and the
8192-byte chunk of the file decryption.
"""
import os
import random
import shutil
import subprocess
import tempfile
import unittest

TOOL = os.path.join(os.environ.get("GX_BINARY_DIR", "build"), "tests", "tools", "gx_aes_tool")
OPENSSL = shutil.which("openssl")
KEY = bytes(range(0x20, 0x40)).hex()
ZERO_IV = "00" * 16
SIZES = [0, 1, 15, 16, 17, 8175, 8176, 8191, 8192, 8193, 3 * 8192 + 7, 100000]


@unittest.skipIf(OPENSSL is None, "openssl command not installed")
class AesOpensslTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gx_aes_openssl_")
        self.rng = random.Random(1234)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def openssl(self, decrypt, src, dst, key=KEY):
        args = [OPENSSL, "enc", "-aes-256-cbc", "-K", key, "-iv", ZERO_IV,
                "-in", self.path(src), "-out", self.path(dst)]
        if decrypt:
            args.insert(2, "-d")
        return subprocess.run(args, capture_output=True, timeout=60)

    def tool(self, command, src, dst, key=KEY):
        return subprocess.run([TOOL, command, self.path(src), self.path(dst)], input=(key + "\n").encode(),
                              capture_output=True, timeout=60)

    def leftovers(self, *known):
        return sorted(set(os.listdir(self.dir)) - set(known))

    def test_file_decryption_reads_what_openssl_encrypts(self):
        for size in SIZES:
            with self.subTest(size=size):
                plain = self.rng.randbytes(size)
                self.write("plain", plain)
                done = self.openssl(False, "plain", "sealed")
                self.assertEqual(done.returncode, 0, done.stderr)
                done = self.tool("decrypt-file", "sealed", "out")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.read("out"), plain)
                self.assertEqual(self.leftovers("plain", "sealed", "out"), [])
                self.assertNotIn(KEY.encode(), done.stderr)

    def test_in_memory_decryption_reads_what_openssl_encrypts(self):
        for size in SIZES:
            with self.subTest(size=size):
                plain = self.rng.randbytes(size)
                self.write("plain", plain)
                self.assertEqual(self.openssl(False, "plain", "sealed").returncode, 0)
                done = self.tool("decrypt", "sealed", "out")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.read("out"), plain)

    def test_openssl_reads_what_we_encrypt_and_the_bytes_agree(self):
        for size in SIZES:
            with self.subTest(size=size):
                plain = self.rng.randbytes(size)
                self.write("plain", plain)
                done = self.tool("encrypt", "plain", "ours")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(len(self.read("ours")), (size // 16 + 1) * 16)
                done = self.openssl(True, "ours", "back")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.read("back"), plain)
                # Same key, IV and padding: the ciphertexts are identical.
                self.assertEqual(self.openssl(False, "plain", "theirs").returncode, 0)
                self.assertEqual(self.read("ours"), self.read("theirs"))
                # And our file decryption reads our own encryption.
                done = self.tool("decrypt-file", "ours", "out")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.read("out"), plain)

    def test_shorter_keys_select_the_matching_cipher(self):
        plain = self.rng.randbytes(1000)
        self.write("plain", plain)
        for bits, key in ((128, KEY[:32]), (192, KEY[:48])):
            with self.subTest(bits=bits):
                done = self.tool("encrypt", "plain", "ours", key=key)
                self.assertEqual(done.returncode, 0, done.stderr)
                args = [OPENSSL, "enc", "-d", "-aes-%d-cbc" % bits, "-K", key, "-iv", ZERO_IV,
                        "-in", self.path("ours"), "-out", self.path("back")]
                self.assertEqual(subprocess.run(args, capture_output=True, timeout=60).returncode, 0)
                self.assertEqual(self.read("back"), plain)

    def test_a_wrong_key_or_damaged_file_leaves_no_output(self):
        plain = self.rng.randbytes(20000)
        self.write("plain", plain)
        self.assertEqual(self.openssl(False, "plain", "sealed").returncode, 0)
        sealed = self.read("sealed")
        wrong = "ff" + KEY[2:]
        self.write("damaged", sealed[:-1] + bytes([sealed[-1] ^ 0x01]))
        self.write("cut", sealed[:-5])
        for name, src, key in (("wrong key", "sealed", wrong), ("damaged", "damaged", KEY), ("cut", "cut", KEY)):
            with self.subTest(case=name):
                # openssl agrees that these do not decrypt.
                self.assertNotEqual(self.openssl(True, src, "theirs", key=key).returncode, 0)
                done = self.tool("decrypt-file", src, "out", key=key)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(b"Failed to finalize decryption of '" + self.path(src).encode() + b"'", done.stderr)
                self.assertNotIn(key.encode(), done.stderr)
                self.assertFalse(os.path.exists(self.path("out")))
                self.assertEqual(self.leftovers("plain", "sealed", "damaged", "cut", "theirs"), [])


if __name__ == "__main__":
    unittest.main()
