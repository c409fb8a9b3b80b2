"""The daemon's log file, end to end: preferences file -> start-up -> records.

gx_log_tool sets up logging as the daemon does at start-up; with
"LogFileLevel" 2 in the daemon's preferences the log file appears at its
default place with its header and the records in their layout.
"""
import getpass
import os
import plistlib
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.environ.get("GX_BINARY_DIR", "build"), "tests", "tools", "gx_log_tool")
RECORD = re.compile(r'^([A-Z]+),([A-Za-z]+),Time,(\d{8,}\.\d{3}),Function,"([^"]*)",(.*)$')


class LogFileTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="gx_log_file_")
        self.env = dict(os.environ, PLATFORM_ROOT=self.root, PLATFORM_MOBILE_USER=getpass.getuser())
        self.log = os.path.join(self.root, "var/mobile/Library/Caches/geofixd/geofixd.log")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def write_prefs(self, values):
        folder = os.path.join(self.root, "var/mobile/Library/Preferences")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "com.zarvo.geofixd.plist"), "wb") as f:
            plistlib.dump(values, f, fmt=plistlib.FMT_BINARY)

    def run_tool(self):
        done = subprocess.run([TOOL], env=self.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)

    def lines(self):
        with open(self.log, encoding="utf-8") as f:
            return f.read().split("\n")

    def test_configured_level_writes_header_and_records_at_the_default_place(self):
        self.write_prefs({"LogFileLevel": 2})
        self.run_tool()
        self.assertTrue(os.path.exists(self.log))
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(self.log)).st_mode), 0o700)
        lines = self.lines()
        self.assertEqual(lines[-1], "")  # every record ends in one newline

        self.assertEqual(lines[0], "Binary Images:")
        image = re.compile(r"^ *0x[0-9a-f]+ - -?\d+ ([+ ])(\S+) (other|unknown|armv6|armv7) <[0-9A-F]{32}> (.+)$")
        images = []
        for line in lines[1:]:
            m = image.match(line)
            if not m:
                break
            images.append(m)
        self.assertGreater(len(images), 2)
        self.assertEqual([m.group(1) for m in images], ["+"] + [" "] * (len(images) - 1))
        self.assertIn(os.path.realpath(TOOL), [m.group(4) for m in images])

        body = lines[1 + len(images):-1]
        # "LogStackLevel" 0: each ERROR record is followed by its call stack.
        stack = re.compile(r"^STATUS,STACK,Time,\d{8,}\.\d{3},\d+\t")
        records = [RECORD.match(line) for line in body if not stack.match(line)]
        self.assertTrue(all(records), [l for l in body if not stack.match(l) and not RECORD.match(l)])
        error_at = [i for i, l in enumerate(body) if l.endswith(",gx_log_tool error text")][0]
        self.assertRegex(body[error_at + 1], r"^STATUS,STACK,Time,\d{8,}\.\d{3},4\t")
        header = [r.group(5) for r in records if r.group(4) == "void GXLog::logHeader()"]
        self.assertTrue(header[0].startswith("Geofixer-"), header)
        self.assertRegex(header[1], r"^geofixd was compiled on \w{3} [ \d]\d \d{4} at \d\d:\d\d:\d\d$")
        self.assertTrue(header[2].startswith(os.path.realpath(TOOL) + " @ system model "), header[2])
        self.assertIn(" / version ", header[2])
        self.assertTrue(header[3].startswith("EVPlatformSerialNumber: "), header[3])
        self.assertTrue(header[4].startswith("Begin daemon settings dump (read at construction of GXSettings"))
        self.assertEqual(header[5], "End daemon settings dump")
        begin = lines.index([l for l in lines if l.endswith(header[4])][0])
        end = lines.index([l for l in lines if l.endswith(",End daemon settings dump")][0])
        dump = "\n".join(lines[begin + 1:end])
        self.assertIn("LogFileLevel", dump)
        self.assertIn("LogFilePrefix", dump)  # the defaults written at start-up

        # The function as the compiler spells it ("char**" or "char **").
        ours = [(r.group(1), r.group(2), r.group(5)) for r in records
                if r.group(4).replace(" ", "") == "intmain(int,char**)"]
        self.assertEqual(ours, [
            ("STATUS", "Generic", "gx_log_tool record 1"),
            ("STATUS", "SENSOR", "two lines"),
            ("ERROR", "Generic", "gx_log_tool error text"),
        ])

    def test_each_start_appends_with_a_new_header(self):
        self.write_prefs({"LogFileLevel": 2})
        self.run_tool()
        self.run_tool()
        lines = self.lines()
        self.assertEqual(lines.count("Binary Images:"), 2)
        self.assertEqual(sum(l.endswith(",gx_log_tool record 1") for l in lines), 2)

    def test_no_log_file_unless_configured(self):
        self.write_prefs({"LogConsoleLevel": 0})
        self.run_tool()
        self.assertFalse(os.path.exists(self.log))


if __name__ == "__main__":
    sys.exit(unittest.main())
