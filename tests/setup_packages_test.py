"""scripts/setup installs what the suite runs.

The README promises that scripts/setup alone installs what the build and the
tests need, and it installs with --no-install-recommends, so a program the
tests start must come from a package it names (or from one every Debian
system has, an essential package). Each program below is started by some
test; dpkg says which package owns it.
"""
import os
import shutil
import subprocess
import unittest

SOURCE = os.environ.get("GX_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
SETUP = os.path.join(SOURCE, "scripts", "setup")
# Programs the tests start, with one test that does.
PROGRAMS = {
    "openssl": "tile_download_test.py, GXIdentity_test",
    "sqlite3": "podcasts_library_test.py",
    "protoc": "metrics_test.py",
    "ip": "netns_harness.py",
    "dbus-daemon": "DesktopNotifications_test",
    "playerctl": "podcasts_remote_test.py",
    "dbus-send": "podcasts_remote_test.py",
    "gnome-keyring-daemon": "SecretStore_test",
    "CartConvert": "geodesy_cartconvert_test.py",
    "curl": "scripts/run-podcasts",
    "gzip": "GXTileFile_test",
    "Xvfb": "podcasts_window_test.py",
    "xdotool": "podcasts_window_test.py",
    "xwd": "podcasts_window_test.py",
    "nm": "GllEngine_test",
    "gpsfake": "gnss_nmea_test.py",
}


def setup_packages():
    script = 'eval "$(sed -n "/^packages=(/,/^)/p" "$1")"; printf "%s\\n" "${packages[@]}"'
    out = subprocess.run(["bash", "-c", script, "bash", SETUP], capture_output=True, text=True, check=True).stdout
    return set(out.split())


def owner(path):
    """The package that installed `path`, trying the merged-/usr aliases dpkg may know it by."""
    candidates = [path, os.path.realpath(path)]
    for c in list(candidates):
        if c.startswith("/usr/"):
            candidates.append(c[len("/usr"):])
    for c in candidates:
        found = subprocess.run(["dpkg-query", "-S", c], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split(":", 1)[0].split(",")[0].strip()
    return None


def essential(package):
    out = subprocess.run(["dpkg-query", "-W", "-f=${Essential}", package], capture_output=True, text=True)
    return out.stdout.strip() == "yes"


@unittest.skipIf(shutil.which("dpkg-query") is None, "not a Debian system")
class SetupPackagesTest(unittest.TestCase):
    def test_every_program_the_tests_start_is_installed_by_setup(self):
        named = setup_packages()
        self.assertIn("sqlite3", named)  # the list was read
        for program, user in PROGRAMS.items():
            with self.subTest(program=program):
                path = shutil.which(program)
                self.assertIsNotNone(path, f"{program} (started by {user}) is not installed")
                package = owner(path)
                self.assertIsNotNone(package, f"no package owns {path}")
                self.assertTrue(package in named or essential(package),
                                f"{program} (started by {user}) comes from {package}, which scripts/setup does not install")


if __name__ == "__main__":
    unittest.main()
