"""podcasts' feed road as a person meets it: subscribing to feeds served by tools/bw-feedhost, the failure alert,
the feed hashes in "BWSubscriptionMeta.plist" and refreshing."""
import hashlib
import json
import os
import plistlib
import subprocess
import sys
import threading
import unittest
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App, DEADLINE, GROUP  # noqa: E402

FEEDHOST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "bw-feedhost", "bw-feedhost")
# The longest a 20,000-item feed import may take under the sanitizers on a loaded machine.
LONG_IMPORT = 5 * DEADLINE


class FeedHost:
    def __init__(self):
        self.process = subprocess.Popen([sys.executable, FEEDHOST, "--port", "0"], stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        self.port = int(line.rsplit(":", 1)[1])
        self.base = "http://127.0.0.1:%d" % self.port

    def control(self, path, **knobs):
        knobs["path"] = path
        req = urllib.request.Request(self.base + "/control", data=json.dumps(knobs).encode(), method="POST")
        urllib.request.urlopen(req, timeout=DEADLINE).read()

    def body(self, path):
        return urllib.request.urlopen(self.base + path, timeout=DEADLINE).read()

    def requests(self, path):
        state = json.loads(urllib.request.urlopen(self.base + "/state", timeout=DEADLINE).read())
        return state["requests"].get(path, 0)

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


class ChangingFeed:
    """An RSS feed on 127.0.0.1 that the test rewrites between refreshes: `publish` takes its items as
    (number, pubDate text, with media), newest first."""

    def __init__(self):
        feed = self
        self.body = b""

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                body = feed.body
                self.send_response(200)
                self.send_header("Content-Type", "application/rss+xml")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass
        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/changing.xml" % self.server.server_port
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def publish(self, items):
        out = ['<?xml version="1.0" encoding="UTF-8"?>', '<rss version="2.0">', '<channel>',
               '<title>Changing</title>']
        for number, date, media in items:
            out += ['<item>', '<title>Episode %d</title>' % number, '<guid>changing-%d</guid>' % number,
                    '<pubDate>%s</pubDate>' % date]
            if media:
                out.append('<enclosure url="http://127.0.0.1:1/media/changing-%d.mp3" length="1000" '
                           'type="audio/mpeg"/>' % number)
            out.append('</item>')
        out += ['</channel>', '</rss>', '']
        self.body = "\n".join(out).encode()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


class PodcastsFeedsTest(unittest.TestCase):
    PREFS = {}

    def setUp(self):
        self.host = FeedHost()
        self.addCleanup(self.host.stop)
        self.app = App()
        self.addCleanup(self.app.remove)
        if self.PREFS:
            folder = os.path.join(self.app.root, "var/mobile/Library/Preferences")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "com.zarvo.podcasts.plist"), "wb") as f:
                plistlib.dump(self.PREFS, f)
        self.app.start()
        self.app.wait_active()
        self.meta = os.path.join(self.app.root, "var/mobile/Containers/Data/Application")

    def run_client(self, *args):
        done = self.app.client(*args)
        return done

    def json_client(self, *args, deadline=DEADLINE):
        done = self.app.client(*args, deadline=deadline)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def hashes(self):
        for top, _, files in os.walk(self.app.root):
            if "BWSubscriptionMeta.plist" in files:
                with open(os.path.join(top, "BWSubscriptionMeta.plist"), "rb") as f:
                    return plistlib.load(f)
        return {}

    def episodes(self, uuid, deadline=DEADLINE):
        return self.json_client("--library", uuid, deadline=deadline)

    def test_subscribing_lists_the_podcast_with_only_its_newest_episode_unplayed_and_new(self):
        self.host.control("/feeds/kitchen.xml", items=4)
        podcast = self.json_client("--subscribe", self.host.base + "/feeds/kitchen.xml")
        self.assertEqual(podcast["title"], "Sample podcast kitchen")
        self.assertEqual(podcast["episodes"], 4)
        self.assertEqual(len(podcast["uuid"]), 36)
        library = self.json_client("--library")
        self.assertEqual([p["uuid"] for p in library], [podcast["uuid"]])
        self.assertEqual(library[0]["unplayedEpisodes"], 1)
        episodes = self.episodes(podcast["uuid"])
        unplayed = [e["title"] for e in episodes if e["playState"] == 2]
        self.assertEqual(unplayed, ["Episode 4"])
        self.assertEqual([e["title"] for e in episodes if e["new"]], ["Episode 4"])
        # The hash is the upper-case MD5 of the body as served.
        body = self.host.body("/feeds/kitchen.xml")
        self.assertEqual(self.hashes(), {podcast["uuid"]: hashlib.md5(body).hexdigest().upper()})
        # The artwork is fetched into the image store under the podcast's uuid.
        self.app.wait_for(lambda: self.host.requests("/art/kitchen.png") >= 1, "the artwork download")
        self.app.wait_for(lambda: any(podcast["uuid"] in name for _, _, files in os.walk(self.app.root) for name in files),
                          "the stored artwork")
        # Subscribing again re-subscribes the same podcast.
        again = self.json_client("--subscribe", self.host.base + "/feeds/kitchen.xml")
        self.assertEqual(again["uuid"], podcast["uuid"])
        self.assertEqual(len(self.json_client("--library")), 1)

    def test_a_page_that_is_not_a_feed_shows_the_alert_and_can_be_tried_again_at_once(self):
        url = self.host.base + "/page/home.html"
        done = self.run_client("--subscribe", url)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("Unable to Subscribe", done.stderr + done.stdout)
        alerts = []

        def listed():
            alerts[:] = json.loads(self.app.client("--alerts").stdout or "[]")
            return len(alerts) == 1
        self.app.wait_for(listed, "the subscription alert")
        self.assertEqual(alerts[0]["title"], "Unable to Subscribe")
        self.assertEqual(self.json_client("--library"), [])
        again = self.run_client("--subscribe", url)
        self.assertNotEqual(again.returncode, 0)
        self.assertEqual(self.host.requests("/page/home.html"), 2)
        # A failed download ends the same way.
        self.host.control("/feeds/gone.xml", status=404)
        self.assertNotEqual(self.run_client("--subscribe", self.host.base + "/feeds/gone.xml").returncode, 0)
        self.assertEqual(self.json_client("--library"), [])

    def test_refresh_imports_a_changed_body_and_keeps_the_hash_of_a_broken_one(self):
        url = self.host.base + "/feeds/news.xml"
        podcast = self.json_client("--subscribe", url)
        uuid = podcast["uuid"]
        first = self.hashes()[uuid]
        # Unchanged: fetched again, nothing imported.
        self.assertEqual(self.json_client("--refresh", uuid)["started"], 1)
        self.assertEqual(self.host.requests("/feeds/news.xml"), 2)
        self.assertEqual(self.hashes()[uuid], first)
        # A new item arrives unplayed and new.
        self.host.control("/feeds/news.xml", items=4, revision=1)
        self.assertEqual(self.json_client("--refresh", uuid)["started"], 1)
        episodes = self.episodes(uuid)
        self.assertEqual(len(episodes), 4)
        self.assertEqual(sorted(e["title"] for e in episodes if e["new"]), ["Episode 3", "Episode 4"])
        changed = self.hashes()[uuid]
        self.assertEqual(changed, hashlib.md5(self.host.body("/feeds/news.xml")).hexdigest().upper())
        # A changed body with a fatal XML error is not imported and keeps the hash.
        self.host.control("/feeds/news.xml", items=5, revision=2, broken=True)
        self.assertEqual(self.json_client("--refresh")["started"], 1)
        self.assertEqual(self.hashes()[uuid], changed)
        self.assertEqual(len(self.episodes(uuid)), 4)
        # The app's output is read by a thread of this test: the line may still be on its way.
        self.app.wait_for(lambda: "Feed parse error" in " ".join(self.app.texts()), "the parse error line")
        # A changed body without any item is not imported either: it would take every episode out of the feed.
        self.host.control("/feeds/news.xml", items=0, revision=3, broken=False)
        self.assertEqual(self.json_client("--refresh")["started"], 1)
        self.assertEqual(self.hashes()[uuid], changed)
        self.assertEqual(len(self.episodes(uuid)), 4)
        self.app.wait_for(lambda: "Feed has zero items" in " ".join(self.app.texts()), "the zero-items line")
        # A uuid that names no podcast of the library (a typo, a deleted one) is refused, not "nothing started".
        self.assertEqual(self.run_client("--delete-podcast", uuid).returncode, 0)
        for other in (uuid, "NO-SUCH-PODCAST"):
            done = self.run_client("--refresh", other)
            self.assertEqual(done.returncode, 1, done.stdout)
            self.assertIn("no podcast " + other, done.stderr)

    def test_a_refresh_keeps_an_episode_listed_without_its_media_and_marks_a_new_undated_one_new(self):
        # ISO dates, which an RSS feed should not carry, do not read: the items have none.
        feed = ChangingFeed()
        self.addCleanup(feed.stop)
        feed.publish([(n, "2026-01-0%dT12:00:00Z" % n, True) for n in (3, 2, 1)])
        uuid = self.json_client("--subscribe", feed.url)["uuid"]
        listed = {e["title"]: e for e in self.episodes(uuid)}
        # Undated, the first item stands as the newest: it alone arrives unplayed and new.
        self.assertEqual([t for t, e in sorted(listed.items()) if e["playState"] == 2 and e["new"]], ["Episode 3"])
        self.assertEqual(self.run_client("--mark-saved", listed["Episode 2"]["uuid"]).returncode, 0)
        # A new episode; the second keeps its item but loses its media; the first leaves the feed.
        feed.publish([(4, "2026-01-04T12:00:00Z", True), (3, "2026-01-03T12:00:00Z", True),
                      (2, "2026-01-02T12:00:00Z", False)])
        self.assertEqual(self.json_client("--refresh", uuid)["started"], 1)
        # The episode that left is deleted (it was never downloaded); the same report names the kept one.
        self.app.wait_for(lambda: "Episode 1" not in [e["title"] for e in self.episodes(uuid)], "the deletion")
        now = {e["title"]: e for e in self.episodes(uuid)}
        self.assertEqual(sorted(now), ["Episode 2", "Episode 3", "Episode 4"])
        self.assertEqual(now["Episode 2"]["uuid"], listed["Episode 2"]["uuid"])
        self.assertTrue(now["Episode 2"]["saved"])
        self.assertEqual((now["Episode 4"]["playState"], now["Episode 4"]["new"]), (2, True))
        self.assertEqual(self.json_client("--library")[0]["newEpisodes"], 2)

    def test_quitting_during_an_import_ends_the_app_and_the_next_refresh_imports_the_feed(self):
        # The podcast is stored before its episodes, so it shows while its import runs; with this many items the
        # import is still running when the quit arrives (that cannot be arranged from outside).
        url = self.host.base + "/feeds/long.xml"
        self.host.control("/feeds/long.xml", items=20000)
        subscribing = threading.Thread(target=self.run_client, args=("--subscribe", url))
        subscribing.start()
        self.addCleanup(subscribing.join)
        self.app.wait_for(lambda: self.json_client("--library") != [], "the podcast")
        self.assertEqual(self.run_client("--quit").returncode, 0)
        self.assertEqual(self.app.wait_exit(), 0, self.app.process.stderr.read())
        # Nothing of the feed is lost: its hash was not stored, so the next update imports it whole (a refresh,
        # or the update that a due feed gets at the start).
        self.app = App(self.app.root).start()
        self.addCleanup(self.app.remove)
        self.app.wait_active()
        uuid = self.json_client("--library")[0]["uuid"]
        # The refresh answers when its import of 20,000 items ends: a minute or more on a loaded machine.
        refreshed = self.app.client("--refresh", uuid, deadline=LONG_IMPORT)
        self.assertEqual(refreshed.returncode, 0, refreshed.stderr)
        # With the feed due at the start, an update may still be importing it: listing waits for the import too.
        self.app.wait_for(lambda: len(self.episodes(uuid, deadline=LONG_IMPORT)) == 20000, "the whole feed",
                          deadline=LONG_IMPORT)
        self.assertEqual(self.run_client("--quit").returncode, 0)
        self.assertEqual(self.app.wait_exit(), 0, self.app.process.stderr.read())


class PodcastsDueFeedsTest(PodcastsFeedsTest):
    """Feeds due at once: the default interval (every six hours) is set to no time at all."""
    PREFS = {"BWFeedUpdateEverySixValue": 0}

    def test_a_background_fetch_updates_due_podcasts_and_answers_new_data(self):
        url = self.host.base + "/feeds/due.xml"
        self.json_client("--subscribe", url)
        done = self.app.client("--event", "background-fetch")
        self.assertEqual((done.returncode, done.stdout.strip()), (0, "new-data"), done.stderr)
        self.app.wait_for(lambda: self.host.requests("/feeds/due.xml") == 2, "the fetch's download")
        prefs = os.path.join(self.app.root, "var/mobile/Library/Preferences/com.zarvo.podcasts.plist")
        self.app.wait_for(lambda: "kBWAllPodcastsLastUpdatedDate" in plistlib.load(open(prefs, "rb")), "the last-updated date")
        self.app.wait_for(lambda: "performFetchWithCompletionHandler" in " ".join(self.app.texts()), "the fetch line")

    def test_a_login_refused_in_the_background_marks_the_podcast_and_a_later_update_clears_it(self):
        url = self.host.base + "/feeds/closed.xml"
        uuid = self.json_client("--subscribe", url)["uuid"]
        library = os.path.join(self.app.root, "var/mobile/Containers/Shared/AppGroup", GROUP, "Documents",
                               "BWLibrary.sqlite")

        def dark():
            out = subprocess.run(["sqlite3", library, "SELECT flags FROM BWPodcast WHERE uuid='%s'" % uuid],
                                 capture_output=True, text=True).stdout.strip()
            return bool(out) and (int(out) >> 11) & 1 == 1

        def fetch_starting_the_update():
            # While the feed's last update is still finishing (its outcome can be saved before it lets go of
            # the feed), a fetch starts nothing and answers so: fetch again.
            self.app.wait_for(lambda: self.app.client("--event", "background-fetch").stdout.strip() == "new-data",
                              "a fetch that starts the feed's update")

        self.assertFalse(dark())
        self.host.control("/feeds/closed.xml", auth="reader:secret")
        fetch_starting_the_update()
        self.app.wait_for(dark, "the authenticated-dark mark")
        self.assertEqual(self.json_client("--alerts"), [])  # a background update asks nobody
        self.host.control("/feeds/closed.xml", auth="")
        fetch_starting_the_update()
        self.app.wait_for(lambda: not dark(), "the mark cleared")

    # The cases of the base class run here too, with feeds always due.


class PodcastsEmptyLibraryTest(unittest.TestCase):
    def test_a_background_fetch_of_an_empty_library_has_no_data_and_writes_no_date(self):
        app = App()
        self.addCleanup(app.remove)
        app.start()
        app.wait_active()
        done = app.client("--event", "background-fetch")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.strip(), "no-data")
        prefs = os.path.join(app.root, "var/mobile/Library/Preferences/com.zarvo.podcasts.plist")
        if os.path.exists(prefs):
            self.assertNotIn("kBWAllPodcastsLastUpdatedDate", plistlib.load(open(prefs, "rb")))


class PodcastsUnreachableTest(unittest.TestCase):
    """Nothing is fetched with no route: the monitor runs in a network namespace of the test's own."""

    def setUp(self):
        self.ns = "podfeed%d" % os.getpid()
        subprocess.run(["ip", "netns", "del", self.ns], capture_output=True)
        if subprocess.run(["ip", "netns", "add", self.ns], capture_output=True).returncode != 0:
            self.skipTest("network namespaces cannot be made here (needs root and iproute2)")
        self.addCleanup(subprocess.run, ["ip", "netns", "del", self.ns], capture_output=True)
        self.host = FeedHost()
        self.addCleanup(self.host.stop)
        self.app = App()
        self.app.env["PLATFORM_NETNS"] = self.ns
        self.addCleanup(self.app.remove)

    def test_subscribing_and_refreshing_are_skipped_and_the_person_is_told(self):
        app = self.app.start()
        app.wait_active()
        done = app.client("--subscribe", self.host.base + "/feeds/offline.xml")
        self.assertNotEqual(done.returncode, 0)
        done = app.client("--refresh")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(json.loads(done.stdout)["started"], 0)
        for text in ("Skipping subscibe to podcasts due to network not being reachable",
                     "Skipping feed update do to network not being reachable"):
            app.wait_for(lambda text=text: text in " ".join(app.texts()), repr(text))
        self.assertEqual(self.host.requests("/feeds/offline.xml"), 0)
        # The person who asked sees the no-internet alert.
        app.wait_for(lambda: json.loads(app.client("--alerts").stdout or "[]") != [], "the no-internet alert")


if __name__ == "__main__":
    unittest.main()
