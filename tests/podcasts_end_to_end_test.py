"""podcasts as a person meets it: a virtual display of the test's own (Xvfb), a private session bus, the feed host
serving two feeds with the project's sample media, and podcasts in its window. Both feeds subscribed, the podcasts
screen lists both; keys typed into the window (xdotool Down, Return) open the second podcast's episodes in typed
sections, and Return plays the focused episode in a queue of its section's type, its row taking the playing mark
and expanding; the snapshot is what the window shows (xwd); the desktop's pause and play (playerctl) pause and
resume it, the mark following."""
import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App, DEADLINE  # noqa: E402
from podcasts_lists_test import find, row_texts, rows  # noqa: E402
from podcasts_playback_test import MediaHost, SampleMedia  # noqa: E402
from podcasts_remote_test import PrivateSessionBus  # noqa: E402
from podcasts_window_test import VirtualDisplay, window_shows  # noqa: E402
from waiting import eventually  # noqa: E402

TOOLS = ("Xvfb", "xdotool", "xwd", "dbus-daemon", "playerctl")
MISSING = [t for t in TOOLS if shutil.which(t) is None]
PODCASTS = "BWOTGAddPodcastViewController"
LIST = "BWPodcastSectionedDetailListController"
# Podcast detail section types.
ALL_UNPLAYED = 1


def focused(view):
    return bool(find(view, lambda v: v.get("focused")))


@unittest.skipIf(MISSING, "not installed: %s (scripts/setup installs them)" % ", ".join(MISSING))
class PodcastsEndToEndTest(SampleMedia):
    def setUp(self):
        self.display = VirtualDisplay()
        self.addCleanup(self.display.stop)
        self.bus = PrivateSessionBus()
        self.addCleanup(self.bus.stop)
        self.host = MediaHost(self.media)
        self.addCleanup(self.host.stop)
        self.app = App()
        self.addCleanup(self.app.remove)
        self.app.env["DISPLAY"] = self.display.name
        self.app.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self.app.start()
        self.app.wait_active()
        self.window = self.display.wait_window(self.app)

    def call(self, *args):
        done = self.app.client(*args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def json(self, *args):
        return json.loads(self.call(*args))

    def dump(self):
        self.assertEqual(self.call("--wait-idle"), "idle\n")
        return json.loads(self.call("--dump"))

    def table(self, dump, controller):
        found = find(dump["window"], lambda v: v.get("controller") == controller and "sections" in v
                     and not v.get("hidden"))
        return found[-1] if found else None

    def top(self, dump):
        return dump["controllers"]["children"][-1]["class"]

    def key(self, name):
        """A key typed into the window, as the keyboard of the desktop sends it."""
        done = self.display.run("xdotool", "key", "--clearmodifiers", name)
        self.assertEqual(done.returncode, 0, done.stderr)

    def playerctl(self, *args):
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus.address)
        done = subprocess.run(["playerctl", "-p", "podcasts", *args], env=env, capture_output=True, text=True,
                              timeout=DEADLINE)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.strip()

    def snapshot(self):
        target = os.path.join(self.app.root, "frame.png")
        self.call("--snapshot", target)
        with open(target, "rb") as f:
            return f.read()

    def episode_rows(self):
        """(cell, section type) of each episode row of the detail list on screen, top to bottom."""
        dump = self.dump()
        table = self.table(dump, LIST)
        if not table or self.top(dump) != LIST:
            return []
        types = table["sectionTypes"]
        # A row's section from its place among the table's sections.
        found = []
        for cell in rows(table):
            if cell["class"] != "BWEpisodeCell":
                continue
            top = cell["frame"][1]
            [section] = [i for i, s in enumerate(table["sections"]) if s["frame"][1] <= top < s["frame"][1] +
                         s["frame"][3]] or [None]
            found.append((cell, types[section] if section is not None else None))
        return found

    def row_of(self, episode):
        for cell, _ in self.episode_rows():
            if cell.get("episode") == episode:
                return cell
        return {}

    def test_subscribe_browse_play_and_pause_in_the_window(self):
        app, host = self.app, self.host
        # Two feeds of the sample media, subscribed.
        uuids = {}
        for name, items in (("news", 2), ("talk", 3)):
            host.control("/feeds/%s.xml" % name, items=items, enclosure="medium.mp3")
            uuids["Sample podcast %s" % name] = self.json("--subscribe", host.base + "/feeds/%s.xml" % name)["uuid"]

        # The podcasts screen lists both, the first row focused.
        self.assertEqual(self.call("--show", "podcasts").strip(), PODCASTS)

        def podcast_rows():
            dump = self.dump()
            table = self.table(dump, PODCASTS) if self.top(dump) == PODCASTS else None
            return rows(table) if table else []

        def both_listed():
            cells = podcast_rows()
            return sorted(row_texts(c)[0] for c in cells) == sorted(uuids) and focused(cells[0]) and cells
        app.wait_for(both_listed, "both podcasts listed, the first focused")
        second = uuids[row_texts(both_listed()[1])[0]]

        # Down, then Return, typed into the window: the second podcast's episodes.
        self.key("Down")
        app.wait_for(lambda: [c for c in podcast_rows()[1:2] if focused(c)], "the second podcast focused")
        self.key("Return")
        app.wait_for(lambda: any("Podcast chosen: " + second in line for line in app.lines), "the choice")
        app.wait_for(lambda: self.top(self.dump()) == LIST, "the podcast's episodes")

        # The unplayed tab of a new subscription: its newest episode, from the loopback feed, in the all-unplayed
        # section, focused.
        episodes = self.json("--library", second)
        newest = episodes[0]

        def shown_row():
            found = self.episode_rows()
            return len(found) == 1 and found[0][0].get("episode") == newest["uuid"] and found[0]
        app.wait_for(shown_row, "the unplayed episode's row")
        table = self.table(self.dump(), LIST)
        self.assertEqual(table["podcastDetailTab"], 0)
        self.assertIn(ALL_UNPLAYED, table["sectionTypes"])
        cell, section_type = shown_row()
        self.assertEqual(section_type, ALL_UNPLAYED)
        self.assertFalse(cell["playing"] or cell["expanded"])
        app.wait_for(lambda: focused(shown_row()[0]), "the episode's row focused")

        # Return plays it, in a queue of its section's type.
        self.key("Return")

        def playing():
            now = self.json("--now-playing")
            return now.get("state") == "playing" and now.get("title") == newest["title"] and now
        app.wait_for(playing, "the chosen episode playing")
        self.assertEqual(playing()["podcastSectionType"], section_type)
        app.wait_for(lambda: self.playerctl("status") == "Playing", "Playing on the bus")
        self.assertEqual(self.playerctl("metadata", "xesam:title"), newest["title"])
        # Its row takes the playing mark and expands.
        app.wait_for(lambda: self.row_of(newest["uuid"]).get("playing") is True, "the playing mark")
        app.wait_for(lambda: self.row_of(newest["uuid"]).get("expanded") is True, "the row expanded")

        # The snapshot is what the window shows: a fresh pair until the window has drawn the frame.
        differences = []
        self.assertTrue(eventually(lambda: window_shows(self.display, self.window, self.snapshot(), differences),
                                   DEADLINE), differences)

        # The desktop pauses it: paused, and on the TV the mark goes with the playing; play resumes both.
        self.playerctl("pause")
        app.wait_for(lambda: self.json("--now-playing").get("state") == "paused", "paused")
        app.wait_for(lambda: self.playerctl("status") == "Paused", "Paused on the bus")
        app.wait_for(lambda: self.row_of(newest["uuid"]).get("playing") is False, "the mark gone while paused")
        self.playerctl("play")
        app.wait_for(playing, "playing again")
        app.wait_for(lambda: self.row_of(newest["uuid"]).get("playing") is True, "the mark back")
        self.assertTrue(self.row_of(newest["uuid"])["expanded"])


if __name__ == "__main__":
    unittest.main()
