"""podcasts on a display: a virtual X server of the test's own (Xvfb) shows the canvas in a window whose pixels are
the snapshot's, and keys typed into it are the remote's presses."""
import json
import os
import shutil
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App, BINARY, DEADLINE  # noqa: E402
from podcasts_feeds_test import FeedHost  # noqa: E402
from podcasts_toolkit_test import png_pixels  # noqa: E402
from waiting import eventually  # noqa: E402

TOOLS = ("Xvfb", "xdotool", "xwd")


def xwd_pixels(data):
    """Width, height and a function (x, y) -> (r, g, b) of a ZPixmap XWD image of 24 or 32 bits a pixel."""
    fields = struct.unpack(">25I", data[:100])
    header_size, pixmap_format, width, height = fields[0], fields[2], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks, ncolors = fields[14:17], fields[19]
    assert pixmap_format == 2 and bits_per_pixel in (24, 32), (pixmap_format, bits_per_pixel)
    start = header_size + 12 * ncolors
    size = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"
    shifts = [(m & -m).bit_length() - 1 for m in masks]

    def pixel(x, y):
        at = start + y * bytes_per_line + x * size
        value = int.from_bytes(data[at:at + size], order)
        return tuple(((value & m) >> s) * 255 // (m >> s) for m, s in zip(masks, shifts))
    return width, height, pixel


class VirtualDisplay:
    """An Xvfb of 1920 x 1080 on a display number it picks itself, said on a pipe once it accepts clients."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24",
                                         "-nolisten", "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            self.stop()
            raise AssertionError("Xvfb named no display")
        self.name = ":" + number
        self.env = dict(os.environ, DISPLAY=self.name)

    def run(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, timeout=DEADLINE)

    def wait_window(self, app):
        """The id of the app's window, once it is on the display."""
        found = []

        def shown():
            done = self.run("xdotool", "search", "--name", "^podcasts$")
            found[:] = done.stdout.split()
            return done.returncode == 0 and found
        app.wait_for(shown, "the window on the display")
        return found[0]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(DEADLINE)


def window_shows(display, window, png, differences):
    """Whether the window's pixels (xwd) are the PNG's: every 7th pixel within a small difference; `differences`
    says how far they were."""
    width, height, rows = png_pixels(png)
    done = display.run("xwd", "-silent", "-id", window)
    if done.returncode != 0:
        differences[:] = ["xwd failed: %r" % done.stderr]
        return False
    w, h, pixel = xwd_pixels(done.stdout)
    if (w, h) != (1920, 1080):
        differences[:] = ["window of %d x %d" % (w, h)]
        return False
    worst, total, count = 0, 0, 0
    for y in range(3, h, 7):
        row = rows[y * height // h]
        for x in range(3, w, 7):
            at = (x * width // w) * 4
            d = max(abs(a - b) for a, b in zip(pixel(x, y), row[at:at + 3]))
            worst, total, count = max(worst, d), total + d, count + 1
    differences[:] = ["worst %d, mean %.2f" % (worst, total / count)]
    return worst <= 24 and total / count <= 1.0


@unittest.skipIf([t for t in TOOLS if shutil.which(t) is None], "Xvfb, xdotool or xwd is not installed")
class PodcastsWindowTest(unittest.TestCase):
    def setUp(self):
        self.display = VirtualDisplay()
        self.addCleanup(self.display.stop)
        self.host = FeedHost()
        self.addCleanup(self.host.stop)
        self.app = App()
        self.addCleanup(self.app.remove)
        self.app.env["DISPLAY"] = self.display.name
        self.app.start()
        self.app.wait_active()
        self.window = self.display.wait_window(self.app)

    def snapshot(self):
        target = os.path.join(self.app.root, "frame.png")
        done = self.app.client("--snapshot", target)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(target, "rb") as f:
            return f.read()

    def press(self, *args):
        done = self.app.client("--press", *args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def alerts(self):
        done = self.app.client("--alerts")
        return json.loads(done.stdout) if done.returncode == 0 else []

    def assert_window_shows(self, png):
        """Waits until the window's pixels are the snapshot's."""
        differences = []
        self.assertTrue(eventually(lambda: window_shows(self.display, self.window, png, differences), DEADLINE),
                        differences)
        # Something is drawn, not only the screen's black.
        width, height, rows = png_pixels(png)
        self.assertGreater(len({bytes(row[i:i + 3]) for row in rows[::20] for i in range(0, len(row), 4 * 20)}), 3)

    def test_the_window_shows_the_snapshot_and_its_keys_are_the_remotes_presses(self):
        app, host = self.app, self.host
        # A feed that asks for a password brings the sign-in alert: two fields, then Sign In and Cancel in a row.
        host.control("/feeds/locked.xml", auth="ann:secret")
        subscribing = subprocess.Popen([BINARY, "--subscribe", host.base + "/feeds/locked.xml"], env=app.env,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(subscribing.communicate)
        self.addCleanup(lambda: subscribing.poll() is None and subscribing.kill())
        app.wait_for(lambda: [a for a in self.alerts() if len(a["fields"]) == 2], "the sign-in alert")
        self.assertEqual(app.client("--wait-idle").stdout, "idle\n")
        # From the first field down to the second, then to Sign In.
        for _ in range(2):
            self.assertTrue(self.press("down")["focusMoved"])
        on_sign_in = self.snapshot()
        self.assert_window_shows(on_sign_in)

        # Right typed into the window moves to Cancel, as --press right does.
        self.assertEqual(self.display.run("xdotool", "key", "--clearmodifiers", "Right").returncode, 0)
        moved = []

        def redrawn():
            moved[:] = [self.snapshot()]
            return moved[0] != on_sign_in
        app.wait_for(redrawn, "focus moved by the key")
        on_cancel = moved[0]
        self.assert_window_shows(on_cancel)
        self.assertEqual(self.press("left"), {"handled": True, "focusMoved": True, "focused": "Button"})
        self.assertEqual(self.snapshot(), on_sign_in)
        self.assertEqual(self.press("right"), {"handled": True, "focusMoved": True, "focused": "Button"})
        self.assertEqual(self.snapshot(), on_cancel)

        # Escape is Menu: the cancel action, which refuses to sign in, so the subscription fails.
        self.assertEqual(self.display.run("xdotool", "key", "Escape").returncode, 0)
        app.wait_for(lambda: subscribing.poll() is not None, "the subscription's end")
        out, err = subscribing.communicate()
        self.assertNotEqual(subscribing.returncode, 0, out)
        self.assertEqual(self.alerts(), [], err)
        self.assertEqual(host.requests("/feeds/locked.xml"), 1)


if __name__ == "__main__":
    unittest.main()
