"""What a person sees of an episode in podcasts, from the control socket: each episode's status line and collapsed
description as the episode lockup shows them (`--library UUID`), and the dialog an episode that cannot be played
brings up (`--play UUID` of one never downloaded while the network is gone, in a network namespace of the test's
own): drawn on the screen over the window's top controller, listed by `--alerts`, gone once select answered it.
(An episode that left its feed and was never downloaded is deleted by the library at once, so the offline case is
the one a person can reach.) Headless against tools/bw-feedhost."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App  # noqa: E402
from podcasts_playback_test import MediaAppTest, MediaHost  # noqa: E402

BULLET = " \u2022 "


def sh(*args):
    return subprocess.run(list(args), capture_output=True).returncode == 0


def controllers(tree):
    """The classes of a dump's controller tree, depth first."""
    if not tree:
        return []
    out = [tree.get("class")]
    for key in ("children", "presented"):
        value = tree.get(key)
        for child in (value if isinstance(value, list) else [value] if value else []):
            out += controllers(child)
    return out


class PodcastsLockupTest(MediaAppTest):
    def test_status_lines_and_collapsed_descriptions(self):
        self.host.control("/feeds/talk.xml", items=3, enclosure="medium.mp3")
        podcast = self.call("--subscribe", self.host.base + "/feeds/talk.xml")["uuid"]
        episodes = self.call("--library", podcast)
        self.assertEqual(len(episodes), 3)
        for e in episodes:
            number = e["title"].split()[-1]
            # The status line: the friendly date, then the duration in words (the feed gives 10 minutes and more).
            date, _, duration = e["status"].partition(BULLET)
            self.assertTrue(date, e["status"])
            self.assertIn("10", duration, e["status"])
            # The collapsed description: the bold facts line (date, short duration), then the feed's text.
            self.assertTrue(e["description"].endswith(BULLET + "Episode %s of talk." % number), e["description"])
            self.assertEqual(e["description"].count(BULLET), 2, e["description"])
            self.assertTrue(e["description"].startswith(date.split()[0][:3]), (e["description"], date))


class PodcastsOfflineEpisodeTest(MediaAppTest):
    def setUp(self):
        self.ns = "podlock%d" % os.getpid()
        sh("ip", "netns", "del", self.ns)
        if not sh("ip", "netns", "add", self.ns):
            self.skipTest("network namespaces cannot be made here (needs root and iproute2)")
        self.addCleanup(sh, "ip", "netns", "del", self.ns)
        # A route at first, so the library subscribes as online.
        for args in (("ip", "link", "add", "v0", "type", "veth", "peer", "name", "v1"), ("ip", "link", "set", "v1", "up"),
                     ("ip", "link", "set", "v0", "up"), ("ip", "route", "add", "default", "dev", "v0")):
            self.assertTrue(sh("ip", "netns", "exec", self.ns, *args), args)
        self.media_host_and_app()

    def media_host_and_app(self):
        self.host = MediaHost(self.media)
        self.addCleanup(self.host.stop)
        self.app = App()
        self.app.env["PLATFORM_NETNS"] = self.ns
        self.addCleanup(self.app.remove)
        self.app.start()
        self.app.wait_active()
        self.wait(lambda: self.call("--status").get("network", {}).get("reachable") is True, "the network")

    def test_an_episode_never_downloaded_cannot_play_offline(self):
        self.host.control("/feeds/talk.xml", items=2, enclosure="medium.mp3")
        podcast = self.call("--subscribe", self.host.base + "/feeds/talk.xml")["uuid"]
        episode = self.call("--library", podcast)[0]
        self.assertTrue(sh("ip", "netns", "exec", self.ns, "ip", "route", "del", "default", "dev", "v0"))
        self.wait(lambda: self.call("--status").get("network", {}).get("reachable") is False, "no network")
        done = self.app.client("--play", episode["uuid"])
        self.assertNotEqual(done.returncode, 0, done.stdout)
        self.wait(lambda: len(self.call("--alerts")) == 1, "the dialog")
        alert = self.call("--alerts")[0]
        self.assertEqual(alert["title"], "No Internet Connection")
        # Drawn on the screen: an alert controller over the top controller.
        self.wait(lambda: "AlertController" in controllers(self.call("--dump")["controllers"]), "the drawn dialog")
        done = self.app.client("--press", "select")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.wait(lambda: self.call("--alerts") == [], "the dialog answered")
        self.wait(lambda: "AlertController" not in controllers(self.call("--dump")["controllers"]), "the dialog gone")
        # The episode's status line stays what it was: the lockup dims it, the texts are the same.
        self.assertEqual(self.call("--library", podcast)[0]["status"], episode["status"])


if __name__ == "__main__":
    unittest.main()
