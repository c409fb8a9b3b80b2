"""podcasts' episode lists in the window: a podcast chosen on the podcasts list opens its episodes (`--show podcast
UUID [TAB]` too) in typed sections; an episode chosen there plays in a queue of its section's type, its row taking
the playing mark and expanding; choosing the playing row again only toggles the expansion; the remote's pause and
play (playerctl on a private session bus) pause and resume it; a refresh bringing a new episode is a row insert; the
add-podcast dialog (`--show add-podcast [URL]`) subscribes what its field holds, and `--show new-station` saves a
station."""
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App, DEADLINE  # noqa: E402
from podcasts_lists_test import find, row_texts, rows  # noqa: E402
from podcasts_playback_test import MediaHost, SampleMedia  # noqa: E402
from podcasts_remote_test import PrivateSessionBus  # noqa: E402
from podcasts_toolkit_test import png_pixels  # noqa: E402

LIST = "BWPodcastSectionedDetailListController"


class PodcastsEpisodeListsTest(SampleMedia):
    def setUp(self):
        self.host = MediaHost(self.media)
        self.addCleanup(self.host.stop)
        self.bus = PrivateSessionBus()
        self.addCleanup(self.bus.stop)
        self.app = App()
        self.app.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self.addCleanup(self.app.remove)
        self.app.start()
        self.app.wait_active()
        # Both subscribed before any list that shows them is made.
        self.uuids = {name: self.subscribe(name, items) for name, items in (("news", 2), ("talk", 3))}

    def call(self, *args):
        done = self.app.client(*args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def json(self, *args):
        return json.loads(self.call(*args))

    def subscribe(self, name, items):
        self.host.control("/feeds/%s.xml" % name, items=items, enclosure="medium.mp3")
        return self.json("--subscribe", self.host.base + "/feeds/%s.xml" % name)["uuid"]

    def dump(self):
        self.assertEqual(self.call("--wait-idle"), "idle\n")
        return json.loads(self.call("--dump"))

    def table(self, dump, controller):
        found = find(dump["window"], lambda v: v.get("controller") == controller and not v.get("hidden"))
        return found[-1] if found else None

    def episode_cells(self, dump):
        table = self.table(dump, LIST)
        return [c for c in rows(table) if c["class"] == "BWEpisodeCell"] if table else []

    def top(self, dump):
        return dump["controllers"]["children"][-1]["class"]

    def press(self, button):
        return self.json("--press", button)

    def playerctl(self, *args):
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus.address)
        done = subprocess.run(["playerctl", "-p", "podcasts", *args], env=env, capture_output=True, text=True,
                              timeout=DEADLINE)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.strip()

    def cell_of(self, episode):
        for cell in self.episode_cells(self.dump()):
            if cell.get("episode") == episode:
                return cell
        return None

    def test_a_chosen_podcast_lists_its_episodes_and_a_chosen_episode_plays_with_the_mark(self):
        # A list made after both subscriptions: the library's order (by title), news then talk.
        self.call("--show", "podcasts")

        def listed():
            dump = self.dump()
            table = self.table(dump, "BWOTGAddPodcastViewController")
            return table and len(rows(table)) == 2 and dump
        self.app.wait_for(listed, "both podcasts listed")
        # The second row's podcast (the library's podcast order).
        second = row_texts(rows(self.table(listed(), "BWOTGAddPodcastViewController"))[1])[0]
        chosen = {"Sample podcast %s" % name: uuid for name, uuid in self.uuids.items()}[second]
        while self.press("up")["focusMoved"]:
            pass
        self.assertTrue(self.press("down")["focusMoved"])
        self.assertTrue(self.press("select")["handled"])
        self.app.wait_for(lambda: self.top(self.dump()) == LIST, "the podcast's episodes")

        # The unplayed tab: a new subscription's newest episode, from the loopback feed.
        self.app.wait_for(lambda: any("Podcast chosen: " + chosen in line for line in self.app.lines), "the choice")
        episodes = self.json("--library", chosen)
        self.app.wait_for(lambda: len(self.episode_cells(self.dump())) == 1, "the unplayed episode's row")
        [cell] = self.episode_cells(self.dump())
        self.assertEqual(cell["episode"], episodes[0]["uuid"])
        self.assertFalse(cell["playing"] or cell["expanded"])

        # Choosing the row plays it (a queue of the all-unplayed section's type) and expands it.
        first, title = episodes[0]["uuid"], episodes[0]["title"]
        self.assertTrue(self.press("select")["handled"])

        def playing():
            now = self.json("--now-playing")
            return now.get("state") == "playing" and now.get("title") == title and now
        self.app.wait_for(playing, "the chosen episode playing")
        self.app.wait_for(lambda: self.playerctl("status") == "Playing", "Playing on the bus")
        self.app.wait_for(lambda: (self.cell_of(first) or {}).get("playing") is True, "the playing mark")
        self.app.wait_for(lambda: (self.cell_of(first) or {}).get("expanded") is True, "the row expanded")

        # The snapshot draws the window.
        snapshot = os.path.join(self.app.root, "episodes.png")
        self.call("--snapshot", snapshot)
        with open(snapshot, "rb") as f:
            width, height, pixels = png_pixels(f.read())
        self.assertEqual((width / height), 1920 / 1080)
        self.assertGreater(len({bytes(row[i:i + 4]) for row in pixels[::40] for i in range(0, len(row), 160)}), 2)

        # Choosing the playing row again collapses it and plays nothing new.
        self.assertTrue(self.press("select")["handled"])
        self.app.wait_for(lambda: (self.cell_of(first) or {}).get("expanded") is False, "the row collapsed")
        self.assertTrue(playing())
        self.assertTrue(self.press("select")["handled"])
        self.app.wait_for(lambda: (self.cell_of(first) or {}).get("expanded") is True, "the row expanded again")
        self.assertTrue(playing())

        # The remote pauses and resumes it; the mark follows the player.
        self.playerctl("pause")
        self.app.wait_for(lambda: self.json("--now-playing").get("state") == "paused", "paused")
        self.playerctl("play")
        self.app.wait_for(playing, "playing again")
        self.app.wait_for(lambda: (self.cell_of(first) or {}).get("playing") is True, "the mark after resuming")

    def test_the_podcast_screen_by_name_and_a_refresh_that_brings_an_episode(self):
        refused = self.app.client("--show", "podcast", "no-such-podcast")
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("no podcast with that uuid", refused.stderr)
        refused = self.app.client("--show", "podcast", self.uuids["news"], "7")
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("usage: show podcast UUID [TAB]", refused.stderr)

        shown = self.app.client("--show", "podcast", self.uuids["news"])
        self.assertEqual((shown.returncode, shown.stdout.strip()), (0, LIST), shown.stderr)
        shown = self.app.client("--show", "podcast", self.uuids["news"], "1")
        self.assertEqual((shown.returncode, shown.stdout.strip()), (0, LIST), shown.stderr)
        # The feed tab: every episode of the feed, newest first.
        self.app.wait_for(lambda: len(self.episode_cells(self.dump())) == 2, "two episode rows")

        # The feed gains an episode: a refresh inserts its row.
        self.host.control("/feeds/news.xml", items=3, enclosure="medium.mp3")
        self.json("--refresh", self.uuids["news"])

        def inserted():
            dump = self.dump()
            table = self.table(dump, LIST)
            return table and len(self.episode_cells(dump)) == 3 and table
        self.app.wait_for(inserted, "the new episode's row")
        table = inserted()
        newest = self.json("--library", self.uuids["news"])[0]["uuid"]
        self.assertEqual(self.episode_cells(self.dump())[0]["episode"], newest)
        # Row by row: the batch that brought it holds its insert (a later change of the new episode is an
        # empty batch).
        changes = [(c["change"], c["animation"]) for c in table["lastBatch"]["changes"]]
        self.assertTrue(("insertRow", "fade") in changes or changes == [], changes)

    def only_alert(self):
        self.app.wait_for(lambda: len(self.json("--alerts")) == 1, "the dialog")
        return self.json("--alerts")[0]

    def test_the_add_podcast_and_new_station_dialogs(self):
        url = self.host.base + "/feeds/garden.xml"
        self.host.control("/feeds/garden.xml", items=1, enclosure="medium.mp3")
        self.call("--show", "add-podcast", url)
        alert = self.only_alert()
        self.assertEqual([a["title"] for a in alert["actions"]], ["Cancel", "Subscribe"])
        # The field shows the URL.
        self.app.wait_for(lambda: [v.get("text") for v in find(self.dump()["window"],
                                                                lambda v: v["class"] == "TextField")] == [url],
                          "the URL in the field")
        self.call("--answer-alert", str(alert["id"]), "1")

        def subscribed():
            return [p for p in self.json("--library") if p["title"] == "Sample podcast garden" and p["subscribed"]]
        self.app.wait_for(subscribed, "the podcast subscribed from the dialog")

        # A new station: an empty title saves nothing, a title saves one.
        self.call("--show", "new-station")
        alert = self.only_alert()
        self.assertEqual([a["title"] for a in alert["actions"]], ["Cancel", "Save Station"])
        self.call("--answer-alert", str(alert["id"]), "1", "")
        self.app.wait_for(lambda: self.json("--alerts") == [], "the dialog answered")
        self.call("--show", "new-station")
        alert = self.only_alert()
        self.call("--answer-alert", str(alert["id"]), "1", "Mornings")
        self.app.wait_for(lambda: any("New station saved: " in line for line in self.app.lines), "the saved station")
        self.assertEqual(len([line for line in self.app.lines if "New station saved: " in line]), 1)


if __name__ == "__main__":
    unittest.main()
