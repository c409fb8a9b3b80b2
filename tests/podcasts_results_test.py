"""podcasts' Unplayed tab as dated sections and the library's text search, as the control socket shows them, on a
library filled through the library's entities beforehand."""
import json
import os
import sys
import unittest
from datetime import datetime
from zoneinfo import ZoneInfo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App  # noqa: E402
from podcasts_library_test import fill_library  # noqa: E402

ZONE = "Europe/Berlin"
REFERENCE = 978307200  # 2001-01-01 in Unix seconds


def section_title(pub_date, today):
    """The section an episode published at pub_date (reference seconds) falls in, for the first week."""
    day = datetime.fromtimestamp(pub_date + REFERENCE, ZoneInfo(ZONE)).date()
    back = (today - day).days
    if back == 0:
        return "Today"
    if back == 1:
        return "Yesterday"
    assert 2 <= back <= 6, back
    return day.strftime("%A")


class PodcastsResultsTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.remove)
        self.app.env.update(TZ=ZONE, LANG="en_US.UTF-8")
        self.made = fill_library(self, self.app)[1]["podcasts"]
        self.app.start()
        self.addCleanup(self.app.stop)
        self.app.wait_active()

    def command(self, *args):
        done = self.app.client(*args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def unplayed_sections(self):
        while True:
            today = datetime.now(ZoneInfo(ZONE)).date()
            sections = self.command("--unplayed")
            if datetime.now(ZoneInfo(ZONE)).date() == today:
                return sections, today  # else midnight passed while it was asked: ask again

    def check_sections(self, sections, today, unplayed):
        shown = [e for s in sections for e in s["episodes"]]
        self.assertEqual(sorted(e["uuid"] for e in shown), sorted(unplayed))
        self.assertEqual(len(shown), len(unplayed))
        for section in sections:
            self.assertTrue(section["episodes"])
            dates = [e["pubDate"] for e in section["episodes"]]
            self.assertEqual(dates, sorted(dates, reverse=True))
            for e in section["episodes"]:
                self.assertEqual(section["title"], section_title(e["pubDate"], today), e)
        self.assertEqual(len({s["title"] for s in sections}), len(sections))

    def test_the_unplayed_tab_shows_its_episodes_in_dated_sections_newest_first(self):
        # Every episode of each podcast is on the tab, a day apart: today's, yesterday's and the day before's.
        sections, today = self.unplayed_sections()
        self.check_sections(sections, today, {uuid for p in self.made for uuid in p["episodes"]})
        self.assertEqual(len(sections), 3)
        # A played episode leaves the tab once the derived-property processor has cleared its flag.
        played = self.made[0]["episodes"][0]
        self.command("--mark-played", played)
        rest = {uuid for p in self.made for uuid in p["episodes"]} - {played}

        def left():
            shown = {e["uuid"] for s in self.command("--unplayed") for e in s["episodes"]}
            return shown == rest
        self.app.wait_for(left, "the played episode off the Unplayed tab")
        sections, today = self.unplayed_sections()
        self.check_sections(sections, today, rest)

    def test_search_finds_every_word_in_titles_or_descriptions_and_takes_wildcards_literally(self):
        found = self.command("--search", "NOTES")
        self.assertEqual([p["title"] for p in found["podcasts"]], ["Morning Notes", "Night Notes"])
        episodes = found["episodes"]
        self.assertEqual(len(episodes), 6)
        dates = [e["pubDate"] for e in episodes]
        self.assertEqual(dates, sorted(dates, reverse=True))
        # Both words in the description of the first podcast's episodes; "%" is a plain character.
        found = self.command("--search", "  100%   news ")
        self.assertEqual(found["podcasts"], [])
        self.assertEqual(sorted(e["uuid"] for e in found["episodes"]), sorted(self.made[0]["episodes"]))
        self.assertEqual(self.command("--search", "10%"), {"podcasts": [], "episodes": []})
        # One word in the title, the other only in the description: not found.
        found = self.command("--search", "morning coffee")
        self.assertEqual(found, {"podcasts": [], "episodes": []})
        self.assertEqual([p["title"] for p in self.command("--search", "about night")["podcasts"]], ["Night Notes"])
        self.assertNotEqual(self.app.client("--search").returncode, 0)


if __name__ == "__main__":
    unittest.main()
