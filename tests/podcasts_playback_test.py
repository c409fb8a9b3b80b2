"""podcasts' playback as a person drives it from the control socket: playing a library episode through a queue of its
podcast, pausing, moving, resuming, changing the speed (kept over a restart) and interruptions, headless
(PLATFORM_AUDIO_OUTPUT=null) against tools/bw-feedhost serving the project's sample media."""
import json
import os
import subprocess
import sys
import tempfile
import shutil
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App, DEADLINE  # noqa: E402
from podcasts_feeds_test import FEEDHOST  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "make-media-fixtures")
MEDIA = "/media/medium.mp3"


class MediaHost:
    def __init__(self, folder):
        self.process = subprocess.Popen([sys.executable, FEEDHOST, "--port", "0", "--media", folder],
                                        stdout=subprocess.PIPE, text=True)
        self.base = "http://127.0.0.1:%d" % int(self.process.stdout.readline().rsplit(":", 1)[1])

    def control(self, path, **knobs):
        knobs["path"] = path
        req = urllib.request.Request(self.base + "/control", data=json.dumps(knobs).encode(), method="POST")
        urllib.request.urlopen(req, timeout=DEADLINE).read()

    def state(self):
        return json.loads(urllib.request.urlopen(self.base + "/state", timeout=DEADLINE).read())

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


class SampleMedia(unittest.TestCase):
    """The project's sample media, made once for the test class into its own folder (`media`)."""

    @classmethod
    def setUpClass(cls):
        cls.media = tempfile.mkdtemp(prefix="pod_media_")
        subprocess.run([sys.executable, FIXTURES, cls.media], check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.media, ignore_errors=True)


class MediaAppTest(SampleMedia):
    """A podcasts process and a media host serving the project's sample media, for each test."""

    def setUp(self):
        self.host = MediaHost(self.media)
        self.addCleanup(self.host.stop)
        self.app = App()
        self.addCleanup(self.app.remove)
        self.app.start()
        self.app.wait_active()

    def call(self, *args):
        done = self.app.client(*args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def now_playing(self):
        return self.call("--now-playing")

    def wait(self, predicate, what):
        self.app.wait_for(predicate, what)


class PodcastsPlaybackTest(MediaAppTest):
    def subscribe(self):
        self.host.control("/feeds/talk.xml", items=2, enclosure="medium.mp3")
        podcast = self.call("--subscribe", self.host.base + "/feeds/talk.xml")
        return podcast["uuid"], self.call("--library", podcast["uuid"])

    def test_play_pause_move_resume_and_the_playhead_in_the_library(self):
        # Slow enough that the place moved to is not yet fetched (and so not cached).
        self.host.control(MEDIA, throttle=40000)
        podcast, episodes = self.subscribe()
        newest = episodes[0]
        playing = self.call("--play", newest["uuid"])
        self.assertEqual(playing["title"], newest["title"])
        self.wait(lambda: self.now_playing()["state"] == "playing" and self.now_playing()["elapsed"] >= 2,
                  "playback under way")
        shown = self.now_playing()
        self.assertEqual(shown["rate"], 1.0)
        self.assertAlmostEqual(shown["duration"], 120, delta=1)
        # The playhead reaches the library while it plays.
        self.wait(lambda: [e for e in self.call("--library", podcast) if e["uuid"] == newest["uuid"]][0]["playhead"] >= 1,
                  "the playhead in the library")
        # Paused, the stream holds no transfer. The player lets go of its item before it says so.
        self.assertEqual(self.call("--pause")["state"], "paused")
        self.wait(lambda: self.host.state()["open"] == 0 and self.now_playing()["loadState"] == "no item",
                  "no open media transfer and no item")
        self.call("--seek", "60")
        self.wait(lambda: abs(self.now_playing()["elapsed"] - 60) < 0.5, "the move to 60 s")
        asked = len(self.host.state()["ranges"][MEDIA])
        self.assertEqual(self.call("--resume")["state"], "playing")
        self.wait(lambda: self.now_playing()["loadState"] == "playable" and self.now_playing()["elapsed"] > 60,
                  "playing on from 60 s")
        ranges = self.host.state()["ranges"][MEDIA][asked:]
        self.assertTrue(any(r.startswith("bytes=") and r != "bytes=0-" for r in ranges), ranges)
        # Interruptions come from the control socket only.
        self.call("--event", "interruption-began")
        self.assertEqual(self.now_playing()["state"], "paused")
        self.call("--event", "interruption-ended", "resume")
        self.assertEqual(self.now_playing()["state"], "playing")
        self.call("--event", "interruption-began")
        self.call("--event", "interruption-ended")
        self.assertEqual(self.now_playing()["state"], "paused")
        self.assertEqual(self.call("--status")["audioSession"]["mode"], "spoken-audio")

    def test_a_move_to_the_end_while_paused_ends_the_episode_once_resumed(self):
        podcast, episodes = self.subscribe()
        newest, older = episodes[0], episodes[1]
        self.call("--play", newest["uuid"])
        self.wait(lambda: self.now_playing()["state"] == "playing" and self.now_playing()["elapsed"] >= 1, "playback under way")
        self.call("--pause")
        # Paused, the player lets go of its item; the move to the end is made when it is handed back.
        self.wait(lambda: self.now_playing()["loadState"] == "no item", "the paused player without its item")
        self.call("--seek", "100000")
        self.wait(lambda: self.now_playing()["elapsed"] == self.now_playing()["duration"], "the move to the end")
        self.call("--resume")

        def next_one_plays():
            shown = self.now_playing()
            return (shown.get("title"), shown.get("queueIndex"), shown.get("rate")) == (older["title"], 1, 1.0) and \
                shown["elapsed"] > 0

        self.wait(next_one_plays, "the next episode of the queue playing")
        ended = [e for e in self.call("--library", podcast) if e["uuid"] == newest["uuid"]][0]
        self.assertEqual((ended["playState"], ended["playhead"]), (0, 0))

    def test_a_move_with_nothing_to_play_is_refused(self):
        self.assertNotIn("url", self.now_playing())
        moved = self.app.client("--seek", "30")
        self.assertNotEqual(moved.returncode, 0, moved.stdout)
        self.assertEqual(self.now_playing()["elapsed"], 0)

    def test_the_speed_is_kept_over_a_restart(self):
        _, episodes = self.subscribe()
        self.call("--play", episodes[0]["uuid"])
        self.assertEqual(self.call("--rate", "1.25")["playbackSpeed"], 4)
        self.wait(lambda: self.now_playing()["rate"] == 1.25, "playing at 1.25")
        bad = self.app.client("--rate", "fast")
        self.assertNotEqual(bad.returncode, 0)
        self.app.stop()
        self.app.start()
        self.app.wait_active()
        self.assertEqual(self.now_playing()["playbackSpeed"], 4)
        self.call("--play", episodes[1]["uuid"])
        self.wait(lambda: self.now_playing()["rate"] == 1.25, "the stored speed after a restart")


if __name__ == "__main__":
    unittest.main()
