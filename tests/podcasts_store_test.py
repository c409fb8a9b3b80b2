"""podcasts against the store simulator (tools/bw-storesim): the store bag as the status shows it, and the
simulator itself: its bag, lookups, library-link page, queued faults and request log."""
import json
import os
import plistlib
import subprocess
import sys
import urllib.error
import urllib.parse
import urllib.request
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App  # noqa: E402
from podcasts_feeds_test import FeedHost  # noqa: E402

SIM = os.path.join(os.environ.get("GX_SOURCE_DIR", "."), "tools", "bw-storesim", "bw-storesim")


class StoreSim:
    """bw-storesim on a free port; the port is its first line."""

    def __init__(self, log=None):
        args = [sys.executable, SIM, "--port", "0"] + (["--log", log] if log else [])
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def get(self, path):
        with urllib.request.urlopen(self.url(path), timeout=30) as r:
            return r.read()

    def control(self, ask):
        req = urllib.request.Request(self.url("/control"), data=json.dumps(ask).encode(), method="POST")
        with urllib.request.urlopen(req, timeout=30) as r:
            return json.loads(r.read())

    def requests(self):
        return [json.loads(line) for line in self.get("/requests").decode().splitlines()]

    def name_bag(self, app):
        """Points app's store preferences at this simulator's bag."""
        prefs = os.path.join(app.root, "var/mobile/Library/Preferences")
        os.makedirs(prefs, exist_ok=True)
        with open(os.path.join(prefs, "com.zarvo.store.plist"), "wb") as f:
            plistlib.dump({"BagURL": self.url("/bag.plist")}, f, fmt=plistlib.FMT_BINARY)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)
        self.process.stdout.close()


CATALOG = [{"feedUrl": "http://127.0.0.1:1/feed.xml", "collectionId": 4242, "collectionName": "Morning Notes",
            "artistName": "A. Writer", "artistId": 77,
            "episodes": [{"id": 1000000000101, "name": "First", "url": "http://127.0.0.1:1/1.mp3",
                          "releaseDate": "2026-01-02", "flavor": "Audio", "duration": 61.5}]}]


class StoreSimulatorTest(unittest.TestCase):
    def setUp(self):
        self.sim = StoreSim()
        self.addCleanup(self.sim.stop)
        self.sim.control({"catalog": CATALOG})

    def test_the_bag_points_back_at_the_simulator(self):
        bag = plistlib.loads(self.sim.get("/bag.plist"))
        for key in ("library-link", "viewPodcast", "podcast-pqm-download-url", "podcast-pqm-stream-url",
                    "podcast-pqm-material-delete-url", "podcast-pqm-subscribe-podcast", "kvs-getall", "kvs-putall"):
            self.assertTrue(bag[key].startswith(self.sim.url("/")), key)
        self.assertEqual(bag["network-constraints"]["podcast"]["2"], 104857600)
        self.assertEqual(bag["network-constraints"]["video-podcast"]["2"], 104857600)

    def test_lookups_answer_the_ids_they_know_in_their_profile(self):
        answer = json.loads(self.sim.get("/lookup?id=4242,1000000000101,9&p=product"))["results"]
        self.assertEqual(sorted(answer), ["1000000000101", "4242"])
        episode = answer["1000000000101"]
        self.assertEqual(episode["offers"][0]["download"]["url"], "http://127.0.0.1:1/1.mp3")
        self.assertEqual(episode["collectionId"], 4242)
        podcast = json.loads(self.sim.get("/lookup?id=4242&p=podcast-product"))["results"]["4242"]
        self.assertEqual(podcast["url"], self.sim.url("/podcast/id4242"))
        self.assertEqual(podcast["childrenIds"], [1000000000101])
        with self.assertRaises(urllib.error.HTTPError):
            self.sim.get("/lookup?id=4242&p=other")

    def test_the_library_link_page_holds_a_property_list(self):
        page = self.sim.get("/library-link?podcastUrl=" + urllib.parse.quote(CATALOG[0]["feedUrl"], safe="")).decode()
        start, end = page.index("<?xml"), page.rindex("</plist>") + len("</plist>")
        self.assertEqual(plistlib.loads(page[start:end].encode())["action"]["url"], self.sim.url("/podcast/id4242"))
        log = [r for r in self.sim.requests() if r["path"] == "/library-link"]
        self.assertEqual(log[0]["query"]["podcastUrl"], CATALOG[0]["feedUrl"])

    def test_queued_faults_come_once_in_order(self):
        self.sim.control({"faults": [{"path": "/bag.plist", "status": 511, "body": "captive"},
                                     {"path": "/bag.plist", "drop": True}]})
        with self.assertRaises(urllib.error.HTTPError) as caught:
            self.sim.get("/bag.plist")
        self.assertEqual(caught.exception.code, 511)
        with self.assertRaises(Exception):
            self.sim.get("/bag.plist")
        plistlib.loads(self.sim.get("/bag.plist"))


class PodcastsStoreBagTest(unittest.TestCase):
    def test_the_status_shows_the_bag_once_the_store_answers(self):
        sim = StoreSim()
        self.addCleanup(sim.stop)
        # Every load of this start fails: a load again (the network seen coming up during the first) too.
        sim.control({"faults": [{"path": "/bag.plist", "status": 500, "count": 1000}]})
        app = App()
        self.addCleanup(app.remove)
        sim.name_bag(app)
        app.start()
        app.wait_active()
        app.wait_for(lambda: any(r["path"] == "/bag.plist" for r in sim.requests()), "the first bag request")
        app.wait_for(lambda: "The store bag did not load" in " ".join(app.lines), "the failed load's log line")
        bag = app.status()["storeBag"]
        self.assertEqual(bag, {"loaded": False, "downloadLimitPodcast": 104857600,
                               "downloadLimitVideoPodcast": 104857600})
        app.stop()
        # The next start loads it.
        sim.control({"reset": True, "limits": {"podcast": 1000}})
        app.start()
        app.wait_for(lambda: (app.status() or {}).get("storeBag", {}).get("loaded"), "the loaded bag")
        self.assertEqual(app.status()["storeBag"]["downloadLimitPodcast"], 1000)
        self.assertTrue(all(not r["authorization"] for r in sim.requests()))


class PodcastsStoreLinkTest(unittest.TestCase):
    def test_a_subscription_is_linked_to_the_store_page_the_simulator_answers(self):
        host = FeedHost()
        self.addCleanup(host.stop)
        host.control("/feeds/linked.xml", items=3)
        feed = host.base + "/feeds/linked.xml"
        sim = StoreSim()
        self.addCleanup(sim.stop)
        sim.control({"catalog": [dict(CATALOG[0], feedUrl=feed)]})
        app = App()
        self.addCleanup(app.remove)
        sim.name_bag(app)
        app.start()
        app.wait_active()
        app.wait_for(lambda: app.status()["storeBag"]["loaded"], "the loaded bag")
        done = app.client("--subscribe", feed)
        self.assertEqual(done.returncode, 0, done.stderr)
        uuid = json.loads(done.stdout)["uuid"]

        def linked():
            done = app.client("--library")
            mine = [p for p in json.loads(done.stdout) if p["uuid"] == uuid] if done.returncode == 0 else []
            return mine and "storePage" in mine[0] and "storeCollectionId" in mine[0]
        app.wait_for(linked, "the store id and page in the library")
        podcast = [p for p in json.loads(app.client("--library").stdout) if p["uuid"] == uuid][0]
        self.assertEqual(podcast["storeCollectionId"], 4242)
        self.assertEqual(podcast["storePage"], sim.url("/podcast/id4242"))

        def asked():
            return [r for r in sim.requests() if r["path"] in ("/library-link", "/lookup")]
        app.wait_for(lambda: any(r["path"] == "/lookup" for r in asked()), "the product lookup")
        log = asked()
        links = [r for r in log if r["path"] == "/library-link"]
        self.assertEqual(len(links), 1, log)
        self.assertEqual(links[0]["query"]["podcastUrl"], feed)
        lookups = [r for r in log if r["path"] == "/lookup"]
        self.assertEqual(lookups[0]["query"]["p"], "product", lookups)
        self.assertIn("4242", lookups[0]["query"]["id"].split(","))
        self.assertLess(log.index(links[0]), log.index(lookups[0]))


if __name__ == "__main__":
    unittest.main()
