"""podcasts' TV rows on screen (`--show tv-rows UUID [dark|light]`): a podcast's episodes in the three row classes
under the podcast page's header (the title and the two tabs); focus moves row by row and the focused row lifts in its
floating content view; up from the rows reaches the tabs, and a pick selects one; the row of the episode the player
plays shows the level bars, the others their dots; a held select on a row offers that row's episode's actions as a
sheet."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App  # noqa: E402
from podcasts_lists_test import find, rows, text  # noqa: E402
from podcasts_playback_test import MediaHost, SampleMedia  # noqa: E402
from podcasts_toolkit_test import png_pixels  # noqa: E402

SCREEN = "BWTVRowsScreen"
CLASSES = ("BWTVEpisodeGenericCell", "BWTVEpisodeCell", "BWTVEpisodePodcastCell")


class PodcastsTVRowsTest(SampleMedia):
    def setUp(self):
        self.host = MediaHost(self.media)
        self.addCleanup(self.host.stop)
        self.app = App()
        self.addCleanup(self.app.remove)
        self.app.start()
        self.app.wait_active()
        self.host.control("/feeds/rows.xml", items=3, enclosure="medium.mp3")
        subscribed = self.json("--subscribe", self.host.base + "/feeds/rows.xml")
        self.uuid, self.title = subscribed["uuid"], subscribed["title"]

    def call(self, *args):
        done = self.app.client(*args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def json(self, *args):
        return json.loads(self.call(*args))

    def dump(self):
        self.assertEqual(self.call("--wait-idle"), "idle\n")
        return json.loads(self.call("--dump"))

    def dump_now(self):
        # While level bars animate the screen is never idle: no wait-idle then.
        return json.loads(self.call("--dump"))

    def shown_rows(self, dump):
        tables = find(dump["window"], lambda v: v.get("controller") == SCREEN and not v.get("hidden"))
        if not tables:
            return []
        found = find(tables[-1], lambda v: v["class"] == "TableView")
        return rows(found[0]) if found else []

    def header(self, dump):
        screens = find(dump["window"], lambda v: v.get("controller") == SCREEN and not v.get("hidden"))
        found = find(screens[-1], lambda v: v["class"] == "BWTVPodcastHeaderView") if screens else []
        return found[0] if found else None

    def segments(self, header):
        [control] = find(header, lambda v: v["class"] == "BWTVPodcastDetailsSectionControl")
        return control, [v for v in control["subviews"] if v["class"] == "SegmentedControlSegment"]

    def test_rows_in_three_classes_lift_with_focus_and_the_playing_row_shows_bars(self):
        refused = self.app.client("--show", "tv-rows", "no-such-podcast")
        self.assertNotEqual(refused.returncode, 0)
        refused = self.app.client("--show", "tv-rows", self.uuid, "grey")
        self.assertIn("usage: show tv-rows PODCAST-UUID [dark|light]", refused.stderr)
        self.assertEqual(self.call("--show", "tv-rows", self.uuid).strip(), SCREEN)
        self.app.wait_for(lambda: len(self.shown_rows(self.dump())) >= 7, "the rows on screen")
        shown = self.shown_rows(self.dump())
        heights = {cls: {r["frame"][3] for r in shown if r["class"] == cls} for cls in CLASSES}
        self.assertEqual(heights, {CLASSES[0]: {70}, CLASSES[1]: {70}, CLASSES[2]: {114}})
        # The page's header above the rows: the podcast's title, then the tabs as focusable buttons, the first
        # ("Unplayed": played episodes are deleted by default) selected.
        dump = self.dump()
        header = self.header(dump)
        self.assertIsNotNone(header)
        [title] = [v for v in header["subviews"] if v["class"] == "Label"]
        self.assertEqual(text(title), self.title)
        control, segments = self.segments(header)
        self.assertEqual(control["segments"], ["Unplayed", "Feed"])
        self.assertEqual(control["selectedSegmentIndex"], 0)
        self.assertEqual([(v["title"], v["selected"]) for v in segments], [("Unplayed", True), ("Feed", False)])
        for v in segments:
            self.assertIn("button", v["accessibilityTraits"])
            self.assertEqual(v["accessibilityLabel"], v["title"])
        # Control under the title's last line; the rows start below the header.
        self.assertGreater(control["frame"][1], title["frame"][1] + title["frame"][3])
        screen = find(dump["window"], lambda v: v.get("controller") == SCREEN and not v.get("hidden"))[-1]
        [table] = find(screen, lambda v: v["class"] == "TableView")
        self.assertGreater(table["frame"][1], header["frame"][1] + control["frame"][1] + control["frame"][3])

        # Focus moves row by row; the focused row lifts, the one it left lies flat again.
        def focused():
            return [r for r in self.shown_rows(self.dump()) if r.get("focused")]
        self.app.wait_for(lambda: len(focused()) == 1, "a focused row")
        before = focused()[0]
        self.assertTrue(self.json("--press", "down")["focusMoved"])
        self.app.wait_for(lambda: focused() and focused()[0]["frame"] != before["frame"], "the next row focused")
        now = focused()[0]
        self.assertEqual(now["frame"][1], before["frame"][1] + before["frame"][3])
        [lift] = [v for v in now["subviews"] if v["class"] == "FloatingContentView"]
        self.assertEqual(lift["controlState"], 8)
        left = [r for r in self.shown_rows(self.dump()) if r["frame"] == before["frame"]][0]
        [flat] = [v for v in left["subviews"] if v["class"] == "FloatingContentView"]
        self.assertEqual(flat["controlState"], 0)

        # The snapshot draws the rows: the light screen, the white focused row and dark text.
        snapshot = os.path.join(self.app.root, "rows.png")
        self.call("--snapshot", snapshot)
        with open(snapshot, "rb") as f:
            width, height, pixels = png_pixels(f.read())
        self.assertEqual(width / height, 1920 / 1080)
        self.assertGreater(len({bytes(row[i:i + 4]) for row in pixels[::20] for i in range(0, len(row), 80)}), 3)

        # No sheet until a held select offers the focused row's episode's actions; a choice does what it says.
        def sheets():
            return [a for a in self.json("--alerts") if a["style"] == "actionSheet"]
        self.assertEqual(sheets(), [])
        self.call("--press", "select", "hold")
        found = []
        self.app.wait_for(lambda: found.extend(sheets()) or found, "the episode's action sheet")
        titles = [a["title"] for a in found[0]["actions"]]
        self.assertEqual(titles[:2], ["Play Next", "Add to Up Next"])
        [mark] = {"Mark Episode as Played", "Mark Episode as Unplayed"} & set(titles)
        self.assertEqual(titles[-1], "Cancel")
        self.assertNotIn("View Document", titles)

        def play_state():
            return {e["uuid"]: e["playState"] for e in self.json("--library", self.uuid)}[now["episode"]]
        before_state = play_state()
        self.call("--answer-alert", str(found[0]["id"]), str(titles.index(mark)))
        self.app.wait_for(lambda: sheets() == [], "the sheet closed")
        self.app.wait_for(lambda: play_state() != before_state, "the focused row's episode marked")

        # Played, the episode's rows show the bars (a new screen reads the player); the others their dots.
        episodes = self.json("--library", self.uuid)
        playing = episodes[0]["uuid"]
        self.call("--play", playing)
        self.app.wait_for(lambda: self.json("--now-playing").get("state") == "playing", "the episode playing")
        self.call("--show", "tv-rows", self.uuid, "dark")

        def marks():
            by_episode = {}
            for r in self.shown_rows(self.dump_now()):
                [mark] = find(r, lambda v: v["class"] == "BWTVEpisodePlayStatusView")
                bars = find(mark, lambda v: v["class"] == "EqualizerBarsView")
                by_episode.setdefault(r.get("episode"), []).append((mark["playing"], bool(bars and bars[0]["animating"])))
            return by_episode
        self.app.wait_for(lambda: playing in marks(), "the dark screen's rows")
        self.assertEqual(set(marks()[playing]), {(True, True)})
        for episode, states in marks().items():
            if episode != playing:
                self.assertEqual(set(states), {(False, False)}, episode)
        self.call("--pause")

    def test_up_from_the_rows_reaches_the_tabs_and_a_pick_selects_one(self):
        self.assertEqual(self.call("--show", "tv-rows", self.uuid, "dark").strip(), SCREEN)
        self.app.wait_for(lambda: any(r.get("focused") for r in self.shown_rows(self.dump())), "a focused row")
        rows_before = len(self.shown_rows(self.dump()))

        def focused_segment():
            header = self.header(self.dump())
            return [v for v in self.segments(header)[1] if v.get("focused")] if header else []
        # Up moves row by row to the top, then onto the tabs.
        for _ in range(len(self.json("--library", self.uuid)) * 3 + 1):
            if focused_segment():
                break
            self.json("--press", "up")
        self.app.wait_for(focused_segment, "a tab focused")
        self.json("--press", "right")
        self.app.wait_for(lambda: focused_segment() and focused_segment()[0]["title"] == "Feed", "Feed focused")
        control, segments = self.segments(self.header(self.dump()))
        self.assertEqual(control["selectedSegmentIndex"], 0)  # focus alone picks nothing
        self.call("--press", "select")
        self.app.wait_for(lambda: self.segments(self.header(self.dump()))[0]["selectedSegmentIndex"] == 1, "Feed picked")
        control, segments = self.segments(self.header(self.dump()))
        self.assertEqual([(v["title"], v["selected"]) for v in segments], [("Unplayed", False), ("Feed", True)])
        self.assertEqual(focused_segment()[0]["title"], "Feed")  # the pick keeps the focus on its tab
        self.assertEqual(len(self.shown_rows(self.dump())), rows_before)


if __name__ == "__main__":
    unittest.main()
