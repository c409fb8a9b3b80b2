"""bw-feeddump as a person uses it: each feed fixture printed as JSON and compared with the record kept beside it."""
import functools
import glob
import http.server
import json
import os
import plistlib
import subprocess
import threading
import unittest

SOURCE = os.environ.get("GX_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.environ.get("GX_BINARY_DIR", os.path.join(SOURCE, "build/test"))
TOOL = os.path.join(BINARY, "tools/bw-feeddump/bw-feeddump")
BUNDLE = os.path.join(BINARY, "podcasts/podcasts.app")
FIXTURES = os.path.join(SOURCE, "tests/fixtures/feeds")


def dump(path):
    env = dict(os.environ, PLATFORM_MAIN_BUNDLE=BUNDLE)
    return subprocess.run([TOOL, path], capture_output=True, text=True, env=env, timeout=120)


class FeedDumpTest(unittest.TestCase):
    def test_fixtures_print_their_records(self):
        fixtures = sorted(glob.glob(os.path.join(FIXTURES, "*.xml")))
        self.assertTrue(fixtures)
        for path in fixtures:
            with self.subTest(fixture=os.path.basename(path)):
                run = dump(path)
                self.assertEqual(run.returncode, 0, run.stderr)
                with open(path[:-4] + ".json", encoding="utf-8") as f:
                    expected = json.load(f)
                self.assertEqual(json.loads(run.stdout), expected)

    def test_fixtures_use_the_bundle_namespace_host(self):
        with open(os.path.join(SOURCE, "podcasts/Resources/Info.plist"), "rb") as f:
            host = plistlib.load(f)["PodcastNamespaceHost"]
        with open(os.path.join(FIXTURES, "rss.xml"), encoding="utf-8") as f:
            self.assertIn('"http://%s/dtds/podcast-1.0.dtd"' % host, f.read())

    def test_a_feed_served_on_loopback(self):
        handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=FIXTURES)
        handler.log_message = lambda *a: None
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        base = "http://127.0.0.1:%d/" % server.server_address[1]
        run = dump(base + "atom.xml")
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(os.path.join(FIXTURES, "atom.json"), encoding="utf-8") as f:
            self.assertEqual(json.loads(run.stdout), json.load(f))
        missing = dump(base + "absent.xml")
        self.assertEqual(missing.returncode, 1)
        self.assertIn("404", missing.stderr)

    def test_errors(self):
        missing = dump(os.path.join(FIXTURES, "no-such-feed.xml"))
        self.assertEqual(missing.returncode, 1)
        self.assertIn("cannot read", missing.stderr)
        folder = dump(FIXTURES)
        self.assertEqual(folder.returncode, 1, folder.stderr)
        self.assertIn("cannot read", folder.stderr)
        usage = subprocess.run([TOOL], capture_output=True, text=True, timeout=60)
        self.assertEqual(usage.returncode, 2)

    def test_a_record_that_cannot_be_written_fails(self):
        env = dict(os.environ, PLATFORM_MAIN_BUNDLE=BUNDLE)
        with open("/dev/full", "w") as full:
            run = subprocess.run([TOOL, os.path.join(FIXTURES, "rss.xml")], stdout=full, stderr=subprocess.PIPE,
                                 text=True, env=env, timeout=120)
        self.assertEqual(run.returncode, 1)
        self.assertIn("cannot write", run.stderr)


if __name__ == "__main__":
    unittest.main()
