"""podcasts' script objects as a boot script reaches them, and the TV empty states: vdms.playMedia with store lookups, podcasts.subscribe,
NowPlayingController.presentNowPlayingView and PlaybackCoordinator.beginPlayback. Each test serves a boot script of
its own on 127.0.0.1 ("boot-url"), which embeds lookup results that tools/bw-storesim answered and presents its tab
bar once its callbacks told it what happened; media and feeds come from tools/bw-feedhost. Headless
(PLATFORM_AUDIO_OUTPUT=null). The empty states are pushed with "show empty-state NAME" over the bundle's own tab
bar."""
import json
import math
import os
import plistlib
import sys
import threading
import unittest
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App, DEADLINE  # noqa: E402
from podcasts_playback_test import MediaHost, SampleMedia  # noqa: E402
from podcasts_store_test import StoreSim  # noqa: E402

# The tab bar a script presents: one tab titled with what its callbacks heard.
SHOW = """
function show(title) {
  App.presentDocument('<menuBar><menuItem id="heard" title="' + title + '"/></menuBar>');
}
"""


class BootServer:
    """Serves one boot script at /boot.js on 127.0.0.1."""

    def __init__(self):
        self.source = b""
        server = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                body = server.source
                self.send_response(200 if self.path == "/boot.js" else 404)
                self.send_header("Content-Type", "application/javascript")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        self.url = "http://127.0.0.1:%d/boot.js" % self.httpd.server_address[1]

    def serve(self, script):
        self.source = (SHOW + script).encode()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class ScriptBridgeTest(SampleMedia):
    def setUp(self):
        self.host = MediaHost(self.media)
        self.addCleanup(self.host.stop)
        # The media is held after its first bytes, so a short item cannot end while the test reads what plays.
        self.host.control("/media/short.mp3", stall=15000)
        self.sim = StoreSim()
        self.addCleanup(self.sim.stop)
        self.boot = BootServer()
        self.addCleanup(self.boot.stop)
        media = self.host.base + "/media/short.mp3"
        self.feed = self.host.base + "/feeds/store.xml"
        self.sim.control({"catalog": [
            {"feedUrl": self.feed, "collectionId": 4242, "collectionName": "Store Notes",
             "episodes": [{"id": 1000000000101, "name": "First", "url": media + "?first", "duration": 5},
                          {"id": 1000000000102, "name": "Second", "url": media + "?second", "duration": 5}]},
            {"feedUrl": self.host.base + "/feeds/rated.xml", "collectionId": 800, "collectionName": "Rated",
             "contentRank": 3,
             "episodes": [{"id": 1000000000801, "name": "Rated", "url": media + "?rated", "duration": 5}]}]})
        self.app = App()
        self.addCleanup(self.app.remove)
        self.sim.name_bag(self.app)
        prefs = os.path.join(self.app.root, "var/mobile/Library/Preferences")
        os.makedirs(prefs, exist_ok=True)
        with open(os.path.join(prefs, "com.zarvo.podcasts.plist"), "wb") as f:
            plistlib.dump({"boot-url": self.boot.url}, f, fmt=plistlib.FMT_BINARY)

    def lookup(self, *ids):
        answer = json.loads(self.sim.get("/lookup?p=product&id=" + ",".join(str(i) for i in ids)))
        return [answer["results"][str(i)] for i in ids]

    def call(self, *args):
        done = self.app.client(*args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def start(self, script):
        self.boot.serve(script)
        self.app.start()
        self.app.wait_active()

    def wait_heard(self, title):
        """Waits for the tab the script presents once it heard its callbacks."""
        def shown():
            done = self.app.client("--dump")
            return done.returncode == 0 and json.dumps(title) in done.stdout
        self.app.wait_for(shown, "the tab titled %r" % title)

    def playing(self):
        now = self.call("--now-playing")
        return now.get("state") == "playing" and now

    def test_play_media_plays_a_store_queue_and_calls_back_true(self):
        request = {"items": self.lookup(1000000000101, 1000000000102), "selectedTrackIndex": "1"}
        self.start("vdms.playMedia(%s, function (ok) { show('heard ' + arguments.length + ' ' + ok); });"
                   % json.dumps(request))
        self.wait_heard("heard 1 true")
        self.app.wait_for(self.playing, "playback")
        now = self.call("--now-playing")
        self.assertEqual(now["playReason"], 6)
        self.assertEqual(now["queueCount"], 2)
        self.assertEqual(now["queueIndex"], 1)
        self.assertEqual(now["title"], "Second")

    def test_a_restricted_first_item_shows_the_alert_and_plays_nothing(self):
        request = {"items": self.lookup(1000000000801, 1000000000101)}
        self.start("vdms.playMedia(%s, function () { show('heard ' + arguments.length); });" % json.dumps(request))
        self.wait_heard("heard 0")
        alerts = self.call("--alerts")
        self.assertEqual([a["title"] for a in alerts], ["Restricted"])
        self.assertNotEqual(self.call("--now-playing").get("state"), "playing")
        self.assertNotIn("playReason", self.call("--now-playing"))

    def test_begin_playback_plays_store_ids_and_now_playing_is_presented(self):
        self.start("PlaybackCoordinator.beginPlayback({ids: [102, '101']}, function (r) {"
                   "  NowPlayingController.presentNowPlayingView();"
                   "  show('began ' + r);"
                   "});")
        self.wait_heard("began 1")
        self.app.wait_for(self.playing, "playback")
        now = self.call("--now-playing")
        self.assertEqual(now["playReason"], 6)
        self.assertEqual(now["title"], "Second")
        self.assertTrue(any("1000000000102" in r["query"].get("id", "") for r in self.sim.requests()
                            if r["path"] == "/lookup"))

    def test_subscribe_adds_a_store_feed_once_and_then_finds_it_by_its_store_id(self):
        self.host.control("/feeds/store.xml", items=2)
        # Unknown: subscribed to as the store's "pssf" location with the plain store id.
        self.start("podcasts.subscribe({id: '1000000004242', feedUrl: %s}); show('asked');" % json.dumps(self.feed))
        self.wait_heard("asked")

        def subscribed():
            return self.call("--library")
        self.app.wait_for(subscribed, "the subscription")
        self.assertEqual(subscribed()[0]["storeCollectionId"], 4242)
        self.assertTrue(subscribed()[0]["subscribed"])
        self.app.wait_for(lambda: [r for r in self.sim.requests() if r["path"] == "/report/subscribe"],
                          "the store report")
        report = [r for r in self.sim.requests() if r["path"] == "/report/subscribe"][0]
        self.assertEqual(report["query"]["pageLocation"], "pssf")
        self.assertEqual(report["query"]["podcastId"], "4242")
        self.app.stop()

        # Known by its store id: nothing new is fetched, even from another feed address.
        other = self.host.base + "/feeds/moved.xml"
        self.boot.serve("podcasts.subscribe({id: 1000000004242, feedUrl: %s}); show('again');" % json.dumps(other))
        self.app.start()
        self.app.wait_active()
        self.wait_heard("again")
        self.assertEqual(self.host.state()["requests"].get("/feeds/moved.xml", 0), 0)
        self.assertEqual(len(self.call("--library")), 1)
        # A feed that is not on the web is not subscribed to from a script.
        self.app.stop()
        self.boot.serve("podcasts.subscribe({feedUrl: 'file:///etc/hostname'}); show('refused');")
        self.app.start()
        self.app.wait_active()
        self.wait_heard("refused")
        self.assertEqual(len(self.call("--library")), 1)


def find_view(tree, cls):
    if tree.get("class") == cls:
        return tree
    for child in tree.get("subviews", []):
        found = find_view(child, cls)
        if found:
            return found
    return None


def find_text(tree, text):
    if tree.get("accessibilityLabel") == text:
        return tree
    for child in tree.get("subviews", []):
        found = find_text(child, text)
        if found:
            return found
    return None


class EmptyStateTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.remove)
        self.app.start()
        self.app.wait_active()
        with open(os.path.join(os.environ.get("GX_SOURCE_DIR", "."), "podcasts", "Resources", "Localizable.plist"),
                  "rb") as f:
            self.strings = plistlib.load(f)

    def call(self, *args):
        done = self.app.client(*args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def show(self, name):
        done = self.app.client("--show", "empty-state", name)
        self.assertEqual(done.returncode, 0, done.stderr)

    def overlay(self):
        found = []

        def shown():
            found[:] = [find_view(self.call("--dump")["window"], "BWTVContentUnavailableView")]
            return found[0] is not None
        self.app.wait_for(shown, "the empty state")
        return found[0]

    def test_each_state_shows_its_texts_and_button_centred_on_the_screen(self):
        states = [("my-podcasts", "MY_PODCASTS_NO_PODCASTS", True), ("stations-no-podcasts", "MY_STATIONS_NO_PODCASTS", True),
                  ("unplayed-no-podcasts", "UNPLAYED_NO_PODCASTS", True),
                  ("unplayed-no-episodes", "UNPLAYED_NO_UNPLAYED_EPISODES", False),
                  ("store-coming-soon", "PODCAST_STORE_COMING_SOON", False), ("no-stations", "MY_STATIONS_NO_STATIONS", True)]
        for name, key, button in states:
            with self.subTest(name):
                self.show(name)
                block = self.overlay()
                x, y, w, h = block["frame"]
                self.assertEqual((x, w), (0.0, 1920.0))
                # Centred on whole pixels by the height that leaves the button out.
                self.assertEqual(y, float(math.floor((1080 - h) / 2 + 0.5)))
                title = find_text(block, self.strings[key + "_TITLE"])
                message = find_text(block, self.strings[key + "_MESSAGE"])
                self.assertTrue(title and message, block)
                self.assertEqual(title["alpha"], 0.6)
                self.assertEqual(message["alpha"], 0.4)
                picture = find_view(block, "ImageView")
                self.assertEqual(picture["image"]["name"], "emptyview_podcast")
                self.assertEqual(picture["alpha"], 0.3)
                found = find_text(block, self.strings[key + "_BUTTON"]) if button else find_view(block, "Button")
                if button:
                    self.assertEqual(found["class"], "Button")
                    # 60 below the picture; the message's cap line 80 below it: lower than the reported height.
                    self.assertEqual(found["frame"][1], picture["frame"][1] + picture["frame"][3] + 60)
                    self.assertGreater(message["frame"][1] + message["frame"][3], h)
                else:
                    self.assertIsNone(found)
                # On screen, button or not.
                self.assertLessEqual(y + message["frame"][1] + message["frame"][3], 1080)
                self.assertGreaterEqual(y + title["frame"][1], 0)
                self.call("--press", "menu")
                self.app.wait_for(lambda: find_view(self.call("--dump")["window"],
                                                    "BWTVContentUnavailableView") is None, "the tab bar again")


if __name__ == "__main__":
    unittest.main()
