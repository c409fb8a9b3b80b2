"""podcasts' episode detail pane on screen (`--show tv-episode UUID [dark|light]`): a library episode's artwork
640 x 640 at (90, 136), its metadata line and four lines of description; the description holds the focus, its text
dark on the white highlight; Select presents the description screen with the cleaned title in typographic quotes and
Menu returns; Play/Pause pauses what plays."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App  # noqa: E402
from podcasts_lists_test import find  # noqa: E402
from podcasts_playback_test import MediaHost, SampleMedia  # noqa: E402

SCREEN = "BWTVEpisodeScreen"
DARK_TEXT = [0, 0, 0, 1]


class PodcastsTVEpisodeTest(SampleMedia):
    def setUp(self):
        self.host = MediaHost(self.media)
        self.addCleanup(self.host.stop)
        self.app = App()
        self.addCleanup(self.app.remove)
        self.app.start()
        self.app.wait_active()
        self.host.control("/feeds/pane.xml", items=2, enclosure="medium.mp3")
        self.uuid = self.json("--subscribe", self.host.base + "/feeds/pane.xml")["uuid"]

    def call(self, *args):
        done = self.app.client(*args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def json(self, *args):
        return json.loads(self.call(*args))

    def dump(self):
        self.assertEqual(self.call("--wait-idle"), "idle\n")
        return json.loads(self.call("--dump"))

    def views(self, cls, dump=None):
        dump = dump or self.dump()
        return find(dump["window"], lambda v: v["class"] == cls)

    def description(self):
        """The pane's description view (shown or beneath a presented screen), or None before the pane shows."""
        found = self.views("ExpandingTextView")
        return found[0] if found else None

    def description_screen(self, dump=None):
        found = find((dump or self.dump())["window"],
                     lambda v: v.get("controller") == "BWTVEpisodeDescriptionViewController")
        return found[0] if found else None

    def test_the_pane_its_focused_description_and_the_description_screen(self):
        refused = self.app.client("--show", "tv-episode", "no-such-episode")
        self.assertNotEqual(refused.returncode, 0)
        refused = self.app.client("--show", "tv-episode")
        self.assertIn("usage: show tv-episode EPISODE-UUID [dark|light]", refused.stderr)
        episodes = self.json("--library", self.uuid)
        shown, other = episodes[0], episodes[1]
        self.assertEqual(self.call("--show", "tv-episode", shown["uuid"], "dark").strip(), SCREEN)
        self.app.wait_for(lambda: self.description() is not None, "the pane on screen")

        # The artwork, the metadata line under it and the description under that.
        dump = self.dump()
        panes = find(dump["window"], lambda v: v.get("controller") == "BWTVEpisodeDetailViewController")
        self.assertEqual(len(panes), 1)
        [art] = find(panes[0], lambda v: v["class"] == "ImageView")
        self.assertEqual(art["frame"], [90, 136, 640, 640])
        [label] = find(panes[0], lambda v: v["class"] == "Label")
        parts = label["text"]["lines"][0]["text"].split("    ")
        self.assertEqual(len(parts), 3, parts)  # duration, media kind, date
        self.assertNotIn("     ", label["text"]["lines"][0]["text"])
        self.assertEqual(parts[0], "10 min")
        text = self.description()
        self.assertEqual(text["lines"], 4)
        self.assertGreater(text["frame"][1], label["frame"][1] + label["frame"][3] - 10)
        # The feed's item descriptions read "<title> of pane.": one line of the four shown.
        self.assertEqual([line["text"] for line in text["text"]["lines"]], ["%s of pane." % shown["title"]])

        # Down focuses the description (it may hold the focus already): dark text on the white highlight.
        if not text.get("focused"):
            self.call("--press", "down")
        self.app.wait_for(lambda: self.description().get("highlighted"), "the description focused")
        text = self.description()
        self.assertEqual(text["highlightColor"], [1, 1, 1, 1])
        self.assertEqual(text["textColor"], DARK_TEXT)

        # Select presents the description screen: the cleaned title in quotes, the whole text; the pane's
        # text, focus gone, is light on the dark screen again. Menu returns to the focused description.
        self.call("--press", "select")
        self.app.wait_for(lambda: self.description_screen(), "the description screen")
        dump = self.dump()
        screen = self.description_screen(dump)
        labels = [v["text"]["lines"] for v in find(screen, lambda v: v["class"] == "Label")]
        title = "".join(line["text"] for line in labels[0])
        self.assertEqual(title, "\u201c%s\u201d" % shown.get("cleanedTitle", shown["title"]))
        self.assertEqual(self.description()["textColor"], [1, 1, 1, 1])
        self.assertFalse(self.description()["highlighted"])
        self.call("--press", "menu")
        self.app.wait_for(lambda: self.description_screen() is None, "the description screen gone")
        self.app.wait_for(lambda: self.description().get("highlighted"), "the description focused again")
        self.assertEqual(self.description()["textColor"], DARK_TEXT)

        # Play/Pause pauses another episode that plays; with nothing playing it plays the pane's episode.
        self.call("--play", other["uuid"])
        self.app.wait_for(lambda: self.json("--now-playing").get("state") == "playing", "the other episode playing")
        self.call("--press", "playpause")
        self.app.wait_for(lambda: self.json("--now-playing").get("state") == "paused", "the playback paused")
        self.assertEqual(self.json("--now-playing").get("title"), other["title"])
        self.call("--press", "playpause")
        self.app.wait_for(lambda: self.json("--now-playing").get("title") == shown["title"]
                          and self.json("--now-playing").get("state") == "playing", "the pane's episode playing")
        self.call("--pause")


if __name__ == "__main__":
    unittest.main()
