"""The TV shell of podcasts as a process: the markup application it boots (the bundle's script, or a boot-url served
on 127.0.0.1), its tab bar, the selected tab across restarts, the start-failure alerts and the URLs it opens."""
import http.server
import json
import os
import plistlib
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App  # noqa: E402
from podcasts_lists_test import find, text  # noqa: E402
from podcasts_playback_test import MediaAppTest  # noqa: E402

PREFS = "var/mobile/Library/Preferences/com.zarvo.podcasts.plist"
TABS = ["Unplayed", "Podcasts", "Featured", "Top Charts", "Search"]


def write_defaults(app, **values):
    path = os.path.join(app.root, PREFS)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        plistlib.dump(values, f)


def read_defaults(app):
    with open(os.path.join(app.root, PREFS), "rb") as f:
        return plistlib.load(f)


class Scripts:
    """Boot scripts on 127.0.0.1: path -> body; any other path is a 404."""

    def __init__(self, scripts):
        bodies = scripts

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = bodies.get(self.path.split("?")[0])
                if body is None:
                    self.send_error(404)
                    return
                data = body.encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/javascript")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.base = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def present(*items):
    """A script presenting menuItems given as (id, title expression) pairs."""
    parts = " + ".join("'<menuItem id=\"%s\" title=\"' + %s + '\"/>'" % (i, t) for i, t in items)
    return "App.presentDocument('<menuBar>' + %s + '</menuBar>');" % parts


class Shell:
    def __init__(self, test, app):
        self.test, self.app = test, app

    def call(self, *args):
        done = self.app.client(*args)
        self.test.assertEqual(done.returncode, 0, (args, done.stderr))
        return done.stdout

    def dump(self):
        return json.loads(self.call("--dump"))

    def tab_bar(self):
        """The tab buttons' titles and the selected one's index, once the tab bar is there."""
        found = []

        def shown():
            done = self.app.client("--dump")
            if done.returncode != 0:
                return False
            bars = find(json.loads(done.stdout)["window"], lambda v: v.get("controller") == "TabBarController")
            if not bars:
                return False
            # The tab bar controller's view holds the content, then the bar with one button a tab.
            tabs = bars[0]["subviews"][1].get("subviews", [])
            found[:] = [[b["accessibilityLabel"] for b in tabs],
                        [i for i, b in enumerate(tabs) if "selected" in b["accessibilityTraits"]]]
            return bool(tabs)
        self.app.wait_for(shown, "the tab bar")
        return found[0], found[1][0] if found[1] else None

    def now_playing_texts(self):
        """The texts the now-playing screen shows, when it is on screen."""
        screens = find(self.dump()["window"], lambda v: v.get("controller") == "BWTVNowPlayingViewController")
        return [text(label) for screen in screens for label in find(screen, lambda v: "text" in v)]

    def tab_classes(self):
        tabs = find_controller(self.dump()["controllers"], "TabBarController")
        return [c["class"] for c in tabs["children"]]

    def alert(self):
        found = []

        def shown():
            alerts = json.loads(self.call("--alerts"))
            found[:] = alerts
            return bool(alerts)
        self.app.wait_for(shown, "an alert")
        return found[0]


def find_controller(tree, name):
    if tree.get("class") == name:
        return tree
    for c in tree.get("children", []):
        got = find_controller(c, name)
        if got:
            return got
    return None


class TvShellTest(unittest.TestCase):
    def start(self, **defaults):
        app = App()
        self.addCleanup(app.remove)
        if defaults:
            write_defaults(app, **defaults)
        app.start()
        app.wait_active()
        return app, Shell(self, app)

    def test_the_bundles_script_shows_five_tabs_and_the_store_tabs_coming_soon(self):
        app, shell = self.start()
        titles, selected = shell.tab_bar()
        self.assertEqual(titles, TABS)
        self.assertEqual(selected, 0)
        self.assertEqual(shell.tab_classes(), ["BWTVUnplayedViewController", "NavigationController"]
                         + ["BWTVStoreComingSoonViewController"] * 3)
        # Right twice: Featured, whose coming-soon screen is drawn.
        shell.call("--press", "right")
        shell.call("--press", "right")
        app.wait_for(lambda: shell.tab_bar()[1] == 2, "the Featured tab")
        snapshot = os.path.join(app.root, "featured.png")
        shell.call("--snapshot", snapshot)
        with open(snapshot, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        window = json.dumps(shell.dump()["window"])
        self.assertIn("Coming Soon", window)
        shell.call("--press", "left")
        app.wait_for(lambda: shell.tab_bar()[1] == 1, "the Podcasts tab")
        self.assertEqual(app.client("--quit").returncode, 0)
        self.assertEqual(app.wait_exit(), 0)
        self.assertEqual(read_defaults(app)["selected_tab"], 1)

        # The next start selects it again.
        again = App(root=app.root)
        self.addCleanup(again.stop)
        again.start()
        again.wait_active()
        self.assertEqual(Shell(self, again).tab_bar(), (TABS, 1))

    def test_a_stored_tab_out_of_range_selects_the_first(self):
        for stored in (5, -1, 99):
            with self.subTest(stored=stored):
                app, shell = self.start(selected_tab=stored)
                self.assertEqual(shell.tab_bar(), (TABS, 0))
                app.remove()

    def test_a_served_boot_script_keeps_the_frameworks_store_screens_and_sees_the_bridge(self):
        scripts = Scripts({"/boot.js": present(
            ("unplayed", "'Unplayed'"), ("podcasts", "'Podcasts'"),
            ("featured", "typeof vdms.playMedia"), ("charts", "typeof podcasts.subscribe"),
            ("search", "typeof NowPlayingController.presentNowPlayingView"),
            ("other", "typeof PlaybackCoordinator.beginPlayback + ' ' + typeof App.launchOptions"
                      " + ' ' + typeof Duktape + ' ' + typeof setTimeout"))})
        self.addCleanup(scripts.stop)
        app, shell = self.start(**{"boot-url": scripts.base + "/boot.js?token=secret"})
        titles, selected = shell.tab_bar()
        self.assertEqual(titles, ["Unplayed", "Podcasts", "function", "function", "function",
                                  "function object undefined undefined"])
        self.assertEqual(shell.tab_classes()[2:], ["MenuItemViewController"] * 4)
        self.assertEqual(app.status()["phase"], "active")

    def test_a_start_that_fails_shows_the_failure_alert_whose_ok_ends_with_status_1(self):
        scripts = Scripts({
            "/syntax.js": "App.presentDocument('<menuBar>' +;",
            "/silent.js": "var nothing = 1;",
            "/outside.js": "App.presentDocument('<menuItem id=\"featured\" title=\"Featured\"/>');",
        })
        self.addCleanup(scripts.stop)
        cases = [("a 404", scripts.base + "/missing.js"), ("a syntax error", scripts.base + "/syntax.js"),
                 ("no document", scripts.base + "/silent.js"), ("a menuItem outside menuBar",
                                                                 scripts.base + "/outside.js"),
                 ("an untrusted place", "http://example.invalid/boot.js"),
                 ("a file outside the bundle", "file:///etc/hostname")]
        for what, url in cases:
            with self.subTest(what):
                app, shell = self.start(**{"boot-url": url})
                alert = shell.alert()
                self.assertEqual(alert["title"], "podcasts Could Not Start")
                self.assertEqual([a["title"] for a in alert["actions"]], ["OK"])
                self.assertIsNone(find_controller(shell.dump()["controllers"], "TabBarController"))
                shell.call("--answer-alert", str(alert["id"]), "0")
                self.assertEqual(app.wait_exit(), 1)
                app.remove()

    def test_without_a_route_the_no_internet_alert_comes_and_nothing_boots(self):
        ns = "podshell%d" % os.getpid()
        subprocess.run(["ip", "netns", "del", ns], stderr=subprocess.DEVNULL)
        if subprocess.run(["ip", "netns", "add", ns], stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("network namespaces cannot be made here (needs root and iproute2)")
        self.addCleanup(subprocess.run, ["ip", "netns", "del", ns])
        app = App()
        app.env["PLATFORM_NETNS"] = ns
        self.addCleanup(app.remove)
        app.start()
        app.wait_active()
        shell = Shell(self, app)
        alert = shell.alert()
        self.assertEqual(alert["title"], "No Internet Connection")
        self.assertIsNone(find_controller(shell.dump()["controllers"], "TabBarController"))
        shell.call("--answer-alert", str(alert["id"]), "0")
        self.assertEqual(app.wait_exit(), 1)

    def test_urls(self):
        app, shell = self.start()
        shell.tab_bar()
        cases = [("feed:http://h/f", "true", "http://h/f"), ("podcast://h/f", "true", "http://h/f"),
                 ("http://", "false", None), ("pcast://h/f", "false", None),
                 ("vdms://x", "true", None), ("podcasts://x", "true", None)]
        for url, accepted, offered in cases:
            with self.subTest(url):
                self.assertEqual(shell.call("--event", "open-url", url).strip(), accepted)
                if offered:
                    alert = shell.alert()
                    self.assertEqual(alert["title"], "Add Podcast")
                    self.assertIn(offered, json.dumps(shell.dump()["window"]))
                    shell.call("--answer-alert", str(alert["id"]), "0")
                    app.wait_for(lambda: json.loads(shell.call("--alerts")) == [], "the dialog gone")
        # Nothing the refused or store URLs asked for shows up later: a dialog opened now is the only one.
        shell.call("--event", "open-url", "feed:http://h/last")
        shell.alert()
        self.assertEqual(len(json.loads(shell.call("--alerts"))), 1)

    def test_each_activation_runs_the_set_up_again_and_the_processors_start_once(self):
        app = App()
        self.addCleanup(app.remove)
        # The delegate's and the processor manager's debug lines are what the test reads.
        app.env["RWLogRuntimeOverride"] = "BWAppDelegate_QTV BWProcessorManager"
        app.start()
        app.wait_active()
        Shell(self, app).tab_bar()

        def heard(text):
            return [t for t in app.texts() if text in t]
        # The first set-up comes once the tab bar is up; the processors start in it, each once.
        app.wait_for(lambda: len(heard("After-activation set-up done")) == 1, "the first set-up")
        started = heard("Starting the processor")
        self.assertTrue(started)
        self.assertEqual(len(set(started)), len(started), started)
        self.assertEqual(heard("sync is asked again"), [])
        for turn in (2, 3):
            self.assertEqual(app.client("--event", "background").stdout, "background\n")
            self.assertEqual(app.client("--event", "foreground").stdout, "active\n")
            app.wait_for(lambda: len(heard("After-activation set-up done")) == turn, "set-up %d" % turn)
            # Each later set-up asks sync again and starts nothing: its lines all come before its last.
            self.assertEqual(len(heard("sync is asked again")), turn - 1)
            self.assertEqual(heard("Starting the processor"), started)


class NowPlayingTabTest(MediaAppTest):
    def test_playing_appends_now_playing_once_and_the_queue_running_out_removes_it(self):
        shell = Shell(self, self.app)
        self.assertEqual(shell.tab_bar(), (TABS, 0))
        # Play/Pause with nothing loaded does nothing.
        shell.call("--press", "playpause")
        self.assertNotIn("title", self.now_playing())
        self.host.control("/feeds/talk.xml", items=1, enclosure="short.mp3")
        podcast = self.call("--subscribe", self.host.base + "/feeds/talk.xml")
        episodes = self.call("--library", podcast["uuid"])
        # The second half of the episode waits until the tab was seen.
        self.host.control("/media/short.mp3", stall=15000)
        self.call("--play", episodes[0]["uuid"])
        self.app.wait_for(lambda: shell.tab_bar()[0] == TABS + ["Now Playing"], "the now-playing tab")
        self.wait(lambda: self.now_playing().get("state") == "playing", "playback")
        # The host holds each transfer after that many bytes of its own: a transfer asked for later (a resume, a
        # reader's new range) would get the rest of the short episode, which would end. Nothing more comes now.
        self.host.control("/media/short.mp3", stall=0)
        # No feed work competes with playback.
        self.assertEqual(self.app.client("--event", "background-fetch").stdout.strip(), "failed")
        # Play/Pause on the tab bar pauses, then resumes the item as the user's (reason 3).
        for _ in range(4):
            shell.call("--press", "right")
        self.app.wait_for(lambda: shell.tab_bar()[1] == 4, "the Search tab")
        shell.call("--press", "playpause")
        self.wait(lambda: self.now_playing().get("state") == "paused", "paused")
        shell.call("--press", "playpause")
        self.wait(lambda: self.now_playing().get("state") == "playing", "playing again")
        self.assertEqual(self.now_playing()["playReason"], 3)
        self.assertEqual(shell.tab_bar()[0], TABS + ["Now Playing"])
        # The queue runs out: the tab goes, the selection stays on Search.
        self.host.control("/media/short.mp3", stall=None)
        self.wait(lambda: "title" not in self.now_playing(), "the queue ran out")
        self.app.wait_for(lambda: shell.tab_bar() == (TABS, 4), "the tab removed")

    def test_the_now_playing_tab_keeps_the_item_and_removed_while_selected_selects_podcasts_first(self):
        shell = Shell(self, self.app)
        self.assertEqual(shell.tab_bar(), (TABS, 0))
        self.host.control("/feeds/talk.xml", items=1, enclosure="short.mp3")
        podcast = self.call("--subscribe", self.host.base + "/feeds/talk.xml")
        episodes = self.call("--library", podcast["uuid"])
        self.host.control("/media/short.mp3", stall=15000)
        self.call("--play", episodes[0]["uuid"])
        self.app.wait_for(lambda: shell.tab_bar()[0] == TABS + ["Now Playing"], "the now-playing tab")
        self.wait(lambda: self.now_playing().get("state") == "playing", "playback")
        # The host holds each transfer after that many bytes of its own: a transfer asked for later (a resume, a
        # reader's new range) would get the rest of the short episode, which would end. Nothing more comes now.
        self.host.control("/media/short.mp3", stall=0)
        title = self.now_playing()["title"]
        # Right over the tabs to the last one: the now-playing screen shows, the item stays loaded.
        for _ in range(5):
            shell.call("--press", "right")
        self.app.wait_for(lambda: shell.tab_bar()[1] == 5, "the Now Playing tab")
        self.assertEqual(shell.call("--wait-idle"), "idle\n")
        self.assertEqual(self.now_playing().get("title"), title)
        # The screen, made after the queue began, shows the item's title.
        self.assertIn(title, shell.now_playing_texts())
        self.assertEqual(shell.tab_bar(), (TABS + ["Now Playing"], 5))
        self.assertEqual(shell.tab_classes()[5], "BWTVNowPlayingViewController")
        # The queue runs out while the tab is selected: the Podcasts tab is selected before the tab goes.
        self.host.control("/media/short.mp3", stall=None)
        self.wait(lambda: "title" not in self.now_playing(), "the queue ran out")
        self.app.wait_for(lambda: shell.tab_bar() == (TABS, 1), "the tab removed")
        self.assertEqual(shell.tab_classes()[1], "NavigationController")

if __name__ == "__main__":
    unittest.main()
