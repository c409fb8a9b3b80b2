"""podcasts' remote commands as the desktop sends them: a private session bus (dbus-daemon --session), the
media-player object podcasts owns on it, driven with playerctl and dbus-send while an episode from the project's
sample media plays; and the control socket's `remote` command, which needs no bus."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_app_test import App, DEADLINE  # noqa: E402
from podcasts_playback_test import MediaHost, SampleMedia  # noqa: E402


class PrivateSessionBus:
    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="pod_bus_")
        config = os.path.join(self.folder, "bus.conf")
        with open(config, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    "<busconfig><type>session</type><listen>unix:path=%s/bus</listen><auth>EXTERNAL</auth>"
                    '<policy context="default"><allow send_destination="*"/><allow own="*"/>'
                    '<allow receive_sender="*"/></policy></busconfig>\n' % self.folder)
        self.process = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.process.stdout.readline().strip()

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class PodcastsRemoteTest(SampleMedia):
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

    def call(self, *args):
        done = self.app.client(*args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def playerctl(self, *args):
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus.address)
        done = subprocess.run(["playerctl", "-p", "podcasts", *args], env=env, capture_output=True, text=True,
                              timeout=DEADLINE)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.strip()

    def set_rate(self, rate):
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus.address)
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.podcasts",
                        "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties.Set",
                        "string:org.mpris.MediaPlayer2.Player", "string:Rate", "variant:double:%s" % rate],
                       env=env, check=True, capture_output=True, timeout=DEADLINE)

    def now_playing(self):
        return self.call("--now-playing")

    def playing_episode(self):
        self.host.control("/feeds/talk.xml", items=2, enclosure="medium.mp3")
        podcast = self.call("--subscribe", self.host.base + "/feeds/talk.xml")
        episodes = self.call("--library", podcast["uuid"])
        self.call("--play", episodes[0]["uuid"])
        self.app.wait_for(lambda: self.now_playing()["state"] == "playing" and self.now_playing()["elapsed"] >= 1,
                          "playback under way")
        return episodes

    def test_playerctl_drives_the_player(self):
        episodes = self.playing_episode()
        self.app.wait_for(lambda: self.playerctl("status") == "Playing", "Playing on the bus")
        self.assertEqual(self.playerctl("metadata", "xesam:title"), episodes[0]["title"])
        track = self.playerctl("metadata", "mpris:trackid")
        self.assertIn("/org/mpris/MediaPlayer2/podcasts/track/" + episodes[0]["uuid"].replace("-", "_2D"), track)
        self.playerctl("pause")
        self.app.wait_for(lambda: self.now_playing()["state"] == "paused", "paused by the bus")
        self.app.wait_for(lambda: self.playerctl("status") == "Paused", "Paused on the bus")
        self.playerctl("position", "30")
        self.app.wait_for(lambda: abs(self.now_playing()["elapsed"] - 30) < 0.5, "the move to 30 s")
        self.playerctl("position", "15-")
        self.app.wait_for(lambda: abs(self.now_playing()["elapsed"] - 15) < 0.5, "15 s back")
        self.app.wait_for(lambda: abs(float(self.playerctl("position")) - 15) < 0.5, "the position on the bus")
        self.playerctl("play")
        self.app.wait_for(lambda: self.now_playing()["state"] == "playing", "playing again")
        self.playerctl("play-pause")
        self.app.wait_for(lambda: self.now_playing()["state"] == "paused", "toggled to paused")
        self.playerctl("play-pause")
        self.app.wait_for(lambda: self.now_playing()["state"] == "playing", "toggled to playing")
        # Stop only pauses: the item and its place stay.
        self.playerctl("stop")
        self.app.wait_for(lambda: self.now_playing()["state"] == "paused", "stopped, that is paused")
        self.assertEqual(self.now_playing()["title"], episodes[0]["title"])
        # Rate: another speed, and 0 pauses.
        self.playerctl("play")
        self.app.wait_for(lambda: self.now_playing()["state"] == "playing", "playing before the rate")
        self.set_rate(1.5)
        self.app.wait_for(lambda: self.now_playing()["rate"] == 1.5, "the rate set on the bus")
        self.set_rate(0)
        self.app.wait_for(lambda: self.now_playing()["state"] == "paused", "rate 0 pauses")
        # Next moves on to the following episode of the queue; previous comes back.
        self.playerctl("next")
        self.app.wait_for(lambda: self.now_playing()["title"] == episodes[1]["title"], "the next episode")
        self.playerctl("previous")
        self.playerctl("previous")
        self.app.wait_for(lambda: self.now_playing()["title"] == episodes[0]["title"], "the episode before")

    def screen_texts(self):
        """The texts of the labels on screen, in tree order."""
        texts = []

        def walk(view):
            for line in (view.get("text") or {}).get("lines", []):
                texts.append(line["text"])
            for child in view.get("subviews", []):
                walk(child)
        walk(json.loads(self.app.client("--dump").stdout)["window"])
        return texts

    def test_the_playback_screen_drives_the_player(self):
        # Shown first: its play list comes with the queue that the play request gives the engine.
        shown = self.app.client("--show", "now-playing")
        self.assertEqual((shown.returncode, shown.stdout.strip()), (0, "BWTVNowPlayingViewController"), shown.stderr)
        self.app.wait_for(lambda: "Stopped" in self.screen_texts(), "the screen over a stopped engine")
        episodes = self.playing_episode()
        self.app.wait_for(lambda: self.playerctl("status") == "Playing", "Playing on the bus")
        self.app.wait_for(lambda: episodes[0]["title"] in self.screen_texts() and "Playing" in self.screen_texts(),
                          "the episode's title and state on the screen")
        pressed = json.loads(self.app.client("--press", "select").stdout)
        self.assertTrue(pressed["handled"], pressed)
        self.app.wait_for(lambda: self.playerctl("status") == "Paused", "a select on the screen pauses")
        self.app.wait_for(lambda: "Paused" in self.screen_texts(), "Paused on the screen")
        # Right moves 10 s on; left 10 s back.
        before = self.now_playing()["elapsed"]
        self.assertTrue(json.loads(self.app.client("--press", "right").stdout)["handled"])
        self.app.wait_for(lambda: abs(self.now_playing()["elapsed"] - (before + 10)) < 0.5, "10 s on")
        self.assertTrue(json.loads(self.app.client("--press", "left").stdout)["handled"])
        self.app.wait_for(lambda: abs(self.now_playing()["elapsed"] - before) < 0.5, "10 s back")
        # Down offers no sheet for an item without subtitles.
        self.app.client("--press", "down")
        self.assertEqual(json.loads(self.app.client("--alerts").stdout), [])
        self.app.client("--press", "playpause")
        self.app.wait_for(lambda: self.playerctl("status") == "Playing", "Play/Pause on the screen plays")
        # Menu leaves the screen (the now-playing tab stays while the item is loaded).
        self.app.client("--press", "menu")
        self.app.wait_for(lambda: json.loads(self.app.client("--dump").stdout)["controllers"]["children"][-1]["class"]
                          != "BWTVNowPlayingViewController", "the screen left")

    def test_the_control_socket_sends_what_the_bus_lacks(self):
        self.playing_episode()
        self.assertEqual(self.call("--remote", "seek-forward", "begin")["status"], 0)
        self.call("--remote", "seek-forward", "end")
        self.assertEqual(self.call("--remote", "pause")["status"], 0)
        self.app.wait_for(lambda: self.now_playing()["state"] == "paused", "paused by the socket")
        # The sleep timer's sheet, which no TV screen makes: 15 minutes chosen while playing.
        self.call("--resume")
        shown = self.app.client("--show", "sleep-timer")
        self.assertEqual((shown.returncode, shown.stdout.strip()), (0, "sleep-timer"), shown.stderr)
        sheet = json.loads(self.app.client("--alerts").stdout)[0]
        self.assertEqual(sheet["style"], "actionSheet")
        titles = [a["title"] for a in sheet["actions"]]
        self.assertEqual(titles[:4], ["Off", "In 5 Minutes", "In 10 Minutes", "In 15 Minutes"])
        self.assertEqual([a["title"] for a in sheet["actions"] if a.get("checked")], ["Off"])
        self.call("--answer-alert", str(sheet["id"]), "3")
        self.assertEqual(self.app.client("--show", "sleep-timer").returncode, 0)
        sheet = json.loads(self.app.client("--alerts").stdout)[0]
        self.assertEqual([a["title"] for a in sheet["actions"] if a.get("checked")], ["In 15 Minutes"])
        self.call("--answer-alert", str(sheet["id"]), str(len(sheet["actions"]) - 1))  # Cancel
        refused = self.app.client("--remote", "position", "ten")
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("usage: remote", refused.stderr)


class PodcastsContinuedActivityTest(SampleMedia):
    """Activities handed over as the system would (`--event continue-activity TYPE JSON`)."""

    PLAYBACK = "com.zarvo.podcasts.playback.podcast"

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

    def alerts(self):
        return json.loads(self.app.client("--alerts").stdout or "[]")

    def continue_activity(self, kind, **info):
        return self.app.client("--event", "continue-activity", kind, json.dumps(info))

    def test_a_playback_activity_plays_or_says_why_not(self):
        self.host.control("/feeds/talk.xml", items=2, enclosure="medium.mp3")
        feed = self.host.base + "/feeds/talk.xml"
        podcast = self.call("--subscribe", feed)
        episode = self.call("--library", podcast["uuid"])[0]
        # Not a type the application continues.
        self.assertNotEqual(self.continue_activity("com.example.other", itemTitle="x").returncode, 0)
        # Typed reads: a title that is no text is refused.
        refused = self.continue_activity(self.PLAYBACK, itemTitle=3)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("itemTitle", refused.stderr)

        # The episode is gone: the podcast is in the library, so "not available" names both titles.
        self.assertEqual(self.continue_activity(self.PLAYBACK, itemIdentifier="gone", itemTitle="Lost %@ Episode",
                                                containerIdentifier=feed, containerTitle="Talk").returncode, 0)
        self.app.wait_for(lambda: len(self.alerts()) == 1, "the unavailable alert")
        alert = self.alerts()[0]
        self.assertEqual(alert["title"], "Episode Not Available")
        self.assertIn("Lost %@ Episode", alert["message"])
        self.assertIn(podcast["title"], alert["message"])
        self.call("--answer-alert", str(alert["id"]), "0")
        # A podcast that is not in the library: "not subscribed" with the activity's container title.
        self.assertEqual(self.continue_activity(self.PLAYBACK, itemIdentifier="x", itemTitle="Episode",
                                                containerIdentifier="file:///etc/passwd",
                                                containerTitle="Elsewhere").returncode, 0)
        self.app.wait_for(lambda: len(self.alerts()) == 1, "the not-subscribed alert")
        alert = self.alerts()[0]
        self.assertEqual(alert["title"], "Not Subscribed")
        self.assertIn("Elsewhere", alert["message"])
        self.call("--answer-alert", str(alert["id"]), "0")

        # The episode by its guid in the podcast of the feed: played from the activity's time.
        self.assertEqual(self.continue_activity(self.PLAYBACK, itemIdentifier="talk-episode-2", itemTitle="Episode 2",
                                                containerIdentifier=feed, containerTitle="Talk",
                                                currentTime=30).returncode, 0)
        self.app.wait_for(lambda: self.call("--now-playing").get("title") == episode["title"] and
                          self.call("--now-playing")["elapsed"] >= 30, "the continued episode at 30 s",
                          # Loading and seeking the episode take the media engine long on a loaded machine.
                          deadline=3 * DEADLINE)
        self.assertEqual(self.alerts(), [])


if __name__ == "__main__":
    unittest.main()
