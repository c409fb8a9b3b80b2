"""podcasts' player controller as a person drives it from the control socket: a play request from a screen (the
podcast's queue, the user's reason), the Up Next prompt it asks first, the queue position shown, the background fetch
answered at once while playing, the place heard kept by a stop while playing, and the saved play queue: back after a
quit and a new start, paused at its playhead, and gone once the queue ran out. Headless (PLATFORM_AUDIO_OUTPUT=null)
against tools/bw-feedhost."""
import json
import os
import plistlib
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import BINARY, DEADLINE  # noqa: E402
from podcasts_playback_test import MediaAppTest  # noqa: E402


class PodcastsPlayerTest(MediaAppTest):
    def start(self):
        self.app.start()
        self.app.wait_active()

    def saved_queue(self):
        return os.path.join(self.call("--status")["sharedFolders"]["documents"], "play_queue_restoration.data")

    def subscribe(self, items, enclosure):
        self.host.control("/feeds/talk.xml", items=items, enclosure=enclosure)
        podcast = self.call("--subscribe", self.host.base + "/feeds/talk.xml")
        return podcast["uuid"], self.call("--library", podcast["uuid"])

    def playhead(self, podcast, uuid):
        return [e for e in self.call("--library", podcast) if e["uuid"] == uuid][0]["playhead"]

    def test_a_request_asks_about_up_next_then_plays_and_comes_back_after_a_restart(self):
        podcast, episodes = self.subscribe(3, "medium.mp3")
        second = episodes[1]["uuid"]
        self.call("--up-next-add", episodes[2]["uuid"])
        # A person's request with Up Next holding an entry: the prompt comes first and holds the reply.
        request = subprocess.Popen([BINARY, "--play", second], env=self.app.env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (request.kill(), request.wait(), request.stdout.close(), request.stderr.close()))
        self.wait(lambda: len(self.call("--alerts")) == 1, "the Up Next prompt")
        prompt = self.call("--alerts")[0]
        self.assertEqual([a["title"] for a in prompt["actions"]], ["Keep Up Next", "Clear Up Next", "Cancel"])
        self.assertEqual(prompt["message"], "Keep the episode in Up Next?")
        self.call("--answer-alert", str(prompt["id"]), "0")
        out, err = request.communicate(timeout=DEADLINE)
        self.assertEqual(request.returncode, 0, err)
        playing = json.loads(out)
        self.assertEqual(playing["title"], episodes[1]["title"])
        # The user's queue with Up Next slotted in after the item playing.
        self.assertEqual(playing["playReason"], 3)
        self.assertEqual(playing["queueIndex"], 1)
        self.assertEqual(playing["queueCount"], 4)
        self.assertFalse(playing["playingFromUpNext"])
        self.assertEqual(self.call("--up-next")["items"][0]["uuid"], episodes[2]["uuid"])

        # While playing, a background fetch is answered at once, failed.
        self.wait(lambda: self.now_playing()["state"] == "playing", "playing")
        fetch = self.app.client("--event", "background-fetch")
        self.assertEqual((fetch.returncode, fetch.stdout.strip()), (0, "failed"), fetch.stderr)

        # The new item saved the queue (on the playback queue, in its own time); the first hearing and periodic
        # writes put the place in the library.
        self.wait(lambda: os.path.exists(self.saved_queue()), "the saved queue")
        with open(self.saved_queue(), "rb") as f:
            saved = plistlib.load(f)
        self.assertEqual(saved["activityType"], "com.zarvo.podcasts.playback.podcast")
        self.assertIs(saved["userInfo"]["BWCompositeManifestIsPlayingFromUpNext"], False)
        self.wait(lambda: self.now_playing()["elapsed"] >= 2, "two seconds heard")
        self.call("--pause")
        # The place heard when paused; the library may still hold an earlier periodic write, and the quit saves it.
        place = self.now_playing()["elapsed"]
        self.wait(lambda: self.playhead(podcast, second) >= 1, "the playhead in the library")

        quit_ = self.app.client("--quit")
        self.assertEqual(quit_.returncode, 0, quit_.stderr)
        self.app.process.wait(timeout=DEADLINE)
        self.app.stop()
        self.start()
        self.wait(lambda: self.now_playing().get("title") == episodes[1]["title"], "the queue back after a restart")
        back = self.now_playing()
        self.assertEqual(back["state"], "paused")
        self.assertAlmostEqual(back["elapsed"], place, delta=0.6)
        self.assertEqual(back["playReason"], 1)
        self.assertEqual(back["queueIndex"], 1)
        self.assertEqual(self.call("--alerts"), [], "a restoration asks nothing")

    def test_a_stop_while_playing_keeps_the_place_heard(self):
        # The periodic updates save the place every 15 s; a stop saves what they wrote since, as a pause does.
        podcast, episodes = self.subscribe(1, "medium.mp3")
        uuid = episodes[0]["uuid"]
        library = os.path.join(self.call("--status")["sharedFolders"]["documents"], "BWLibrary.sqlite")
        self.call("--play", uuid)
        self.wait(lambda: self.now_playing()["elapsed"] >= 4, "four seconds heard")
        heard = self.now_playing()["elapsed"]
        self.app.process.send_signal(signal.SIGTERM)
        self.app.wait_exit()
        # Read once the program has ended: the place in the store is the one the next start finds.
        stored = subprocess.run(["sqlite3", library, "SELECT playhead FROM BWEpisode WHERE uuid='%s'" % uuid],
                                capture_output=True, text=True, check=True).stdout
        # The last periodic update came at most a second before the place was asked for.
        self.assertGreaterEqual(float(stored), heard - 1.5)

    def test_the_saved_queue_is_gone_once_the_queue_ran_out(self):
        _, episodes = self.subscribe(1, "short.mp3")
        saved = self.saved_queue()
        # The saved queue lives only while the queue plays: the episode's second half is held back until it was seen,
        # or a slow look could miss all three seconds of it.
        self.host.control("/media/short.mp3", stall=12000)
        self.call("--play", episodes[0]["uuid"])
        self.wait(lambda: os.path.exists(saved), "the saved queue")
        self.host.control("/media/short.mp3", stall=None)
        self.wait(lambda: "title" not in self.now_playing(), "the queue ran out")
        self.wait(lambda: not os.path.exists(saved), "the saved queue removed")
        # A new start with nothing saved starts no player and restores nothing.
        self.app.stop()
        self.start()
        self.assertEqual(self.call("--alerts"), [])


if __name__ == "__main__":
    unittest.main()
