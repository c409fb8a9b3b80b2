"""podcasts' artwork store as a process: the default artwork on disk after a first start, memory warnings."""
import os
import shutil
import struct
import subprocess
import unittest

from podcasts_app_test import App, GROUP


def jpeg_size(data):
    """(width, height) from a JPEG's frame header; None when the bytes are no JPEG."""
    if data[:2] != b"\xff\xd8":
        return None
    at = 2
    while at + 4 <= len(data):
        if data[at] != 0xFF:
            return None
        marker = data[at + 1]
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack(">HH", data[at + 5:at + 9])
            return width, height
        at += 2 + length
    return None


class PodcastsArtworkTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.remove)

    def test_default_artwork_is_a_square_jpeg_and_memory_warnings_keep_the_files(self):
        app = self.app.start()
        app.wait_active()
        folder = os.path.join(app.root, "var/mobile/Containers/Shared/AppGroup", GROUP, "Cache",
                              "RWImageStore-Default")
        path = os.path.join(folder, "BWLibraryDefaultImageKey.jpg")
        app.wait_for(lambda: os.path.exists(path), "default artwork file")
        with open(path, "rb") as f:
            size = jpeg_size(f.read())
        self.assertIsNotNone(size)
        self.assertEqual(size[0], size[1])
        self.assertGreater(size[0], 0)
        if shutil.which("file"):
            self.assertIn("JPEG image data", subprocess.run(["file", path], capture_output=True, text=True).stdout)
        self.assertEqual(os.listdir(folder), ["BWLibraryDefaultImageKey.jpg"])

        self.assertEqual(app.status()["artwork"]["memoryItems"], 1)
        self.assertEqual(app.client("--event", "memory-warning").stdout, "true\n")
        self.assertEqual(app.status()["artwork"], {"memoryItems": 0, "memoryCost": 0})
        self.assertTrue(os.path.exists(path))

        # A second start finds the artwork and writes nothing new.
        before = os.stat(path).st_mtime_ns
        self.assertEqual(app.client("--quit").returncode, 0)
        app.process.wait(timeout=60)
        again = App(root=app.root).start()
        again.wait_active()
        self.assertEqual(os.stat(path).st_mtime_ns, before)
        self.assertEqual(again.status()["artwork"]["memoryItems"], 0)
        again.stop()


if __name__ == "__main__":
    unittest.main()
