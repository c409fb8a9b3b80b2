/*
 * Checks that recordings are parsed entry by entry and then replayed correctly on a timeline. Most
 * tests hand a property-list body to parse(), look at the resulting Recording, and some go on to
 * build a RecordedRadio from it and query it at chosen times. Bad entries are mixed with good ones
 * on purpose, so the count in problems and the sizes of the lists must agree with each other.
 * Query times sit on or just beside event times to pin down which side of a boundary an event
 * belongs to. The last test works on real files below a temporary platform root and covers the
 * fall back to the default recording.
 */
#include "platform/wifi/Recording.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Opens the top dictionary that kTail closes, so a test body is nothing but key and value pairs.
const char* kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
const char* kTail = "</dict></plist>";

// Returns whether the bytes were accepted as a whole. Skipped entries still give true, so callers
// look at rec.problems for those. On failure rec is overwritten with an empty Recording, and
// nothing from an earlier parse stays behind.
bool parse(const std::string& body, plat::wifi::Recording& rec) {
  std::string xml = std::string(kHead) + body + kTail;
  plat::StatusOr<plat::wifi::Recording> parsed = plat::wifi::parseRecording(xml.data(), xml.size());
  rec = parsed.valueOr(plat::wifi::Recording{});
  return parsed.ok();
}

// The scans are written with time 20 before time 5, so the index checks below also prove the
// sorting.
TEST(Recording, ReadsStatesScansAndNetworks) {
  plat::wifi::Recording rec;
  ASSERT_TRUE(parse(
      "<key>Interface</key><string>en0</string><key>Power</key><true/>"
      "<key>Associated</key><dict><key>BSSID</key><string>0:11:22:33:44:55</string><key>CHANNEL</key><integer>6</integer></dict>"
      "<key>Scans</key><array>"
      "<dict><key>Time</key><real>20</real><key>Error</key><integer>6</integer></dict>"
      "<dict><key>Time</key><integer>5</integer><key>Networks</key><array>"
      "<dict><key>BSSID</key><string>00:11:22:33:44:66</string><key>SSID_STR</key><string>a</string>"
      "<key>CHANNEL</key><integer>11</integer><key>AP_MODE</key><integer>2</integer>"
      "<key>RSSI</key><integer>-70</integer><key>AGE</key><integer>2500</integer></dict>"
      "<dict><key>BSSID</key><string></string><key>SSID_STR</key><string>hidden</string></dict>"
      "</array></dict></array>",
      rec));
  // No problems means that the one-digit first octet of the associated BSSID, the empty BSSID and
  // the scan without a Networks key are all accepted.
  EXPECT_TRUE(rec.problems.empty());
  ASSERT_EQ(rec.interfaceName.value_or(""), "en0");
  EXPECT_TRUE(rec.power);
  ASSERT_TRUE(rec.associated);
  EXPECT_EQ(rec.associated->channel, 6);
  ASSERT_EQ(rec.scans.size(), 2u);
  EXPECT_EQ(rec.scans[0].time, 5.0);  // sorted by time
  ASSERT_EQ(rec.scans[0].networks.size(), 2u);
  const auto& n = rec.scans[0].networks[0];
  EXPECT_EQ(n.bssid, "00:11:22:33:44:66");
  EXPECT_EQ(n.ssid, "a");
  EXPECT_EQ(n.channel, 11);
  EXPECT_EQ(n.mode, 2);
  EXPECT_EQ(n.rssi.value_or(0), -70);
  EXPECT_EQ(n.ageMs.value_or(0), 2500);
  // An absent RSSI stays unset, so a reader can tell it from a recorded 0.
  EXPECT_FALSE(rec.scans[0].networks[1].rssi);
  // The scan at 20 carries only an error code, yet it is kept as a scan with its code.
  EXPECT_EQ(rec.scans[1].error, 6);
}

// Each bad entry is dropped at its own level: a bad network leaves its scan in place, while a scan
// without a time goes as a whole.
TEST(Recording, BadEntriesAreReportedAndSkipped) {
  plat::wifi::Recording rec;
  ASSERT_TRUE(parse(
      "<key>Scans</key><array>"
      "<dict><key>Time</key><real>1</real><key>Networks</key><array>"
      "<dict><key>BSSID</key><string>00:11:22:33:44</string></dict>"          // five octets
      "<dict><key>BSSID</key><string>00:11:22:33:44:5g</string></dict>"       // not hex
      "<dict><key>BSSID</key><string>000:11:22:33:44:55</string></dict>"      // long octet
      "<dict><key>SSID_STR</key><string>truncated</string></dict>"            // no BSSID
      "<dict><key>BSSID</key><string>00:11:22:33:44:55</string><key>RSSI</key><string>x</string></dict>"
      "<string>not a network</string>"
      "<dict><key>BSSID</key><string>aa:bb:cc:dd:ee:ff</string></dict>"
      "</array></dict>"
      "<dict><key>Networks</key><array/></dict>"  // no time
      "</array>"
      "<key>Events</key><array><dict><key>Time</key><real>1</real></dict>"
      "<dict><key>Time</key><real>2</real><key>Power</key><integer>1</integer></dict></array>",
      rec));
  ASSERT_EQ(rec.scans.size(), 1u);
  // Only the last of seven network entries is good. A missing BSSID key is a fault, unlike an
  // empty BSSID text, and a wrong kind in an optional field such as RSSI drops the whole network.
  ASSERT_EQ(rec.scans[0].networks.size(), 1u);
  EXPECT_EQ(rec.scans[0].networks[0].bssid, "aa:bb:cc:dd:ee:ff");
  // Six networks, the scan without a time, the event that changes nothing and the event whose
  // Power is an integer make nine.
  EXPECT_EQ(rec.problems.size(), 9u);
  EXPECT_TRUE(rec.events.empty());
}

// The body has no Interface and no Power key, so the device and the power state below can come
// only from events and from setPower.
TEST(Recording, ReadsAttachResumeWakeAndCacheUpdates) {
  plat::wifi::Recording rec;
  ASSERT_TRUE(parse(
      "<key>WoW</key><true/>"
      "<key>Hosted</key><dict><key>BSSID</key><string>00:11:22:33:44:aa</string></dict>"
      "<key>Events</key><array>"
      "<dict><key>Time</key><real>5</real><key>Attached</key><string>en1</string></dict>"
      "<dict><key>Time</key><real>6</real><key>ResumeScan</key><true/></dict>"
      "<dict><key>Time</key><real>7</real><key>WoW</key><false/></dict>"
      "<dict><key>Time</key><real>8</real><key>Attached</key><string></string></dict>"   // no name
      "<dict><key>Time</key><real>9</real><key>ResumeScan</key><false/></dict>"          // no change
      "<dict><key>Time</key><real>9</real><key>WoW</key><integer>1</integer></dict>"     // wrong kind
      "</array>"
      "<key>CacheUpdates</key><array>"
      "<dict><key>Time</key><real>12</real><key>Networks</key><array>"
      "<dict><key>BSSID</key><string>00:11:22:33:44:66</string><key>CHANNEL</key><integer>1</integer></dict>"
      "<dict><key>BSSID</key><string>00:11:22:33:44:67</string><key>CHANNEL</key><integer>36</integer></dict>"
      "</array></dict>"
      "<dict><key>Time</key><real>11</real><key>Error</key><integer>5</integer></dict>"
      "<dict><key>Networks</key><array/></dict>"  // no time
      "</array>"
      "<key>Scans</key><array><dict><key>Time</key><real>0</real><key>Networks</key><array>"
      "<dict><key>BSSID</key><string>00:11:22:33:44:66</string><key>CHANNEL</key><integer>1</integer></dict>"
      "<dict><key>BSSID</key><string>00:11:22:33:44:67</string><key>CHANNEL</key><integer>36</integer></dict>"
      "</array></dict></array>",
      rec));
  // The four are the empty Attached name, ResumeScan set to false, WoW given as an integer, and
  // the cache update without a time.
  EXPECT_EQ(rec.problems.size(), 4u);
  ASSERT_TRUE(rec.hosted);
  EXPECT_EQ(rec.hosted->bssid, "00:11:22:33:44:aa");
  ASSERT_EQ(rec.events.size(), 3u);
  EXPECT_EQ(rec.events[0].attached.value_or(""), "en1");
  EXPECT_TRUE(rec.events[1].resumeScan);
  EXPECT_EQ(rec.events[2].wow, std::optional<bool>(false));
  ASSERT_EQ(rec.cacheUpdates.size(), 2u);
  EXPECT_EQ(rec.cacheUpdates[0].error, 5);  // sorted by time
  EXPECT_EQ(rec.cacheUpdates[1].networks.size(), 2u);

  plat::wifi::RecordedRadio radio(rec);
  // With no recorded interface there is no device until en1 attaches at 5.
  EXPECT_FALSE(radio.interfaceAt(-1));
  EXPECT_TRUE(radio.wowAt(6.9));
  // An event counts from its own time on: the WoW change at 7 already holds at 7, while 6.9 still
  // shows the initial true.
  EXPECT_FALSE(radio.wowAt(7));
  // The lower bound is left out and the upper one is included, so the update at 11 is skipped and
  // the one at 12 is returned.
  EXPECT_EQ(radio.cacheUpdatesBetween(11, 12).size(), 1u);
  radio.setPower(true, 3);  // the owner's switch holds until a later recorded power event
  // A switch made at 3 does not reach back: at 2 the recorded state, off by default, still
  // answers.
  EXPECT_FALSE(radio.powerAt(2));
  EXPECT_TRUE(radio.powerAt(3));
  EXPECT_TRUE(radio.powerAt(100));
  // A scan sees only the channels it scans.
  const std::vector<int32_t> low{1, 6, 11};
  ASSERT_TRUE(radio.scanOnChannels(0, &low));
  // The scan holds networks on channels 1 and 36; the low list keeps the one on channel 1, and a
  // null list below keeps both.
  EXPECT_EQ(radio.scanOnChannels(0, &low)->networks.size(), 1u);
  EXPECT_EQ(radio.scanOnChannels(0, nullptr)->networks.size(), 2u);
}

// Covers what goes on while the daemon sleeps, first as parsed data and then as the answers of the
// radio playing the manager.
TEST(Recording, ReadsBackgroundObservationsBatchesAndManagerEvents) {
  plat::wifi::Recording rec;
  ASSERT_TRUE(parse(
      "<key>DeviceListFailures</key><integer>1</integer>"
      "<key>Events</key><array>"
      "<dict><key>Time</key><integer>3</integer><key>BackgroundScanSuspended</key><true/></dict>"
      "<dict><key>Time</key><integer>4</integer><key>ManagerRestart</key><true/></dict>"
      "<dict><key>Time</key><integer>5</integer><key>ManagerRestart</key><string>yes</string></dict>"
      "</array>"
      "<key>BackgroundObservations</key><array>"
      "<dict><key>Time</key><integer>20</integer><key>Networks</key><array>"
      "<dict><key>BSSID</key><string>00:11:22:33:44:55</string><key>RSSI</key><integer>-60</integer></dict>"
      "<dict><key>BSSID</key><string>zz</string></dict></array></dict>"
      "<dict><key>Time</key><integer>10</integer><key>Networks</key><array/></dict>"
      "<dict><key>Networks</key><array/></dict>"
      "</array>"
      "<key>ScanBufferBatches</key><array>"
      "<dict><key>Time</key><integer>7</integer><key>Records</key><array>"
      "<dict><key>BSSID</key><string>0:0:0:0:0:0</string><key>RSSI</key><integer>-50</integer>"
      "<key>CHANNEL</key><integer>0</integer><key>AGE</key><real>-1.5</real><key>AP_MODE</key><integer>2</integer></dict>"
      "<dict><key>BSSID</key><integer>1</integer></dict>"
      "<dict><key>BSSID</key><string>00:11:22:33:44:66</string><key>AGE</key><string>old</string></dict>"
      "</array></dict>"
      "<dict><key>Time</key><integer>8</integer><key>Records</key><string>none</string></dict>"
      "</array>",
      rec));
  // The bad MAC, the observation without time, the event of the wrong kind,
  // two records and the batch without records.
  EXPECT_EQ(rec.problems.size(), 6u);
  EXPECT_EQ(rec.deviceListFailures, 1);
  ASSERT_EQ(rec.events.size(), 2u);
  EXPECT_EQ(rec.events[0].bgScanSuspended, std::optional<bool>(true));
  EXPECT_TRUE(rec.events[1].managerRestart);
  ASSERT_EQ(rec.observations.size(), 2u);
  EXPECT_EQ(rec.observations[0].time, 10);  // sorted
  // The entry with the BSSID zz is dropped, but its observation stays with the one good network.
  ASSERT_EQ(rec.observations[1].networks.size(), 1u);
  ASSERT_EQ(rec.bufferBatches.size(), 1u);
  // The surviving record has an all-zero BSSID, channel 0 and a negative age. Parsing lets these
  // through and refuses only wrong kinds, such as an integer BSSID or a text AGE.
  ASSERT_EQ(rec.bufferBatches[0].records.size(), 1u);  // kept as recorded: the service judges values
  EXPECT_EQ(rec.bufferBatches[0].records[0].channel, 0);
  EXPECT_DOUBLE_EQ(rec.bufferBatches[0].records[0].age, -1.5);

  plat::wifi::RecordedRadio radio(rec);
  // DeviceListFailures is 1, so the first read fails and the second succeeds. Each call uses up
  // one read, which makes the order of these two lines matter.
  EXPECT_FALSE(radio.copyDeviceList());
  EXPECT_TRUE(radio.copyDeviceList());
  // Found once when an entry network appears, lost after the time-out.
  radio.setBackgroundScanNetworks({{"00:11:22:33:44:55", -1, true}, {"00:11:22:33:44:77", -1, false}});
  // A time-out of 2 replaces the default of 3, so the loss is due at the second observation in a
  // row without the exit network.
  radio.setDeviceProperty(plat::wifi::kBackgroundScanParams,
                          plat::Value::dictionary({{plat::wifi::kLostNetworkTimeout, plat::Value::int32(2)}}));
  // Its time of 0 lies before the observation at 20 fed in first; the time-out counts
  // observations, not seconds.
  const plat::wifi::Observation none{0, {}};
  // After sorting, index 1 is the observation at 20. It contains the entry network but not the
  // exit network, so this one call reports found and also counts as the first unseen observation.
  auto first = radio.observe(rec.observations[1]);
  ASSERT_TRUE(first && first->found);
  EXPECT_EQ(first->networks.at(0).rssi, std::optional<int32_t>(-60));
  // This is the second observation without the exit network, which reaches the time-out of 2.
  auto lost = radio.observe(none);
  ASSERT_TRUE(lost);
  EXPECT_FALSE(lost->found) << "two observations without the exit network";
  // The exit network is still unseen, but a loss is reported once and not repeated for each
  // further observation.
  EXPECT_FALSE(radio.observe(none));
}

// Two ways to fail as a whole: text that breaks off inside a tag, and a well-formed property list
// whose top is an array.
TEST(Recording, UnreadableBytesFailWithReason) {
  std::string junk = "<plist><dict><key>Scans";
  plat::StatusOr<plat::wifi::Recording> parsed = plat::wifi::parseRecording(junk.data(), junk.size());
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.status().code(), plat::StatusCode::kInvalidArgument);
  EXPECT_FALSE(parsed.status().message().empty());
  std::string arr = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>";
  EXPECT_FALSE(plat::wifi::parseRecording(arr.data(), arr.size()).ok());
}

// Events at 10, 20 and 30 roam, drop the link and cut the power in turn, so each query shows the
// sum of the events up to its time.
TEST(RecordedRadio, FollowsTheTimeline) {
  plat::wifi::Recording rec;
  ASSERT_TRUE(parse(
      "<key>Interface</key><string>en0</string><key>Power</key><true/>"
      "<key>Associated</key><dict><key>BSSID</key><string>00:00:00:00:00:01</string></dict>"
      "<key>Events</key><array>"
      "<dict><key>Time</key><real>10</real><key>Associated</key><dict><key>BSSID</key><string>00:00:00:00:00:02</string></dict></dict>"
      "<dict><key>Time</key><real>20</real><key>Disassociated</key><true/></dict>"
      "<dict><key>Time</key><real>30</real><key>Power</key><false/></dict></array>"
      "<key>Scans</key><array><dict><key>Time</key><real>0</real></dict><dict><key>Time</key><real>15</real></dict></array>",
      rec));
  plat::wifi::RecordedRadio radio(rec);
  // A recorded interface is there at any time, even before the radio starts.
  EXPECT_TRUE(radio.interfaceAt(-1));
  EXPECT_EQ(radio.associatedAt(5)->bssid, "00:00:00:00:00:01");
  EXPECT_EQ(radio.associatedAt(10)->bssid, "00:00:00:00:00:02");
  // The link went down at 20 and no later event brings it back.
  EXPECT_FALSE(radio.associatedAt(25));
  EXPECT_TRUE(radio.powerAt(29.9));
  EXPECT_FALSE(radio.powerAt(30));
  // The scan at 15 has not happened yet at 14.9, so the one at 0 still answers.
  EXPECT_EQ(radio.scanAt(14.9)->time, 0.0);
  EXPECT_EQ(radio.scanAt(100)->time, 15.0);
  // The event at 10 falls outside and those at 20 and 30 inside. A caller that passes its last end
  // as the next start therefore gets each event once.
  EXPECT_EQ(radio.eventsBetween(10, 30).size(), 2u);
}

// The recorded links are ..:01 at the start, ..:02 at 5 and ..:03 at 20. The owner's switch has to
// cut in between them without changing earlier answers.
TEST(RecordedRadio, OwnersPowerOffDropsTheLink) {
  plat::wifi::Recording rec;
  ASSERT_TRUE(parse(
      "<key>Interface</key><string>en0</string><key>Power</key><true/>"
      "<key>Associated</key><dict><key>BSSID</key><string>00:00:00:00:00:01</string></dict>"
      "<key>Events</key><array>"
      "<dict><key>Time</key><real>5</real><key>Associated</key><dict><key>BSSID</key><string>00:00:00:00:00:02</string></dict></dict>"
      "<dict><key>Time</key><real>20</real><key>Associated</key><dict><key>BSSID</key><string>00:00:00:00:00:03</string></dict></dict>"
      "</array>",
      rec));
  plat::wifi::RecordedRadio radio(rec);
  // Switching on a radio that is already on leaves the link alone.
  radio.setPower(true, 2);
  EXPECT_EQ(radio.associatedAt(3)->bssid, "00:00:00:00:00:01");
  // The switch falls on the same second as the recorded roam to ..:02. The switch wins, so there
  // is no link at 5.
  radio.setPower(false, 5);
  EXPECT_EQ(radio.associatedAt(4)->bssid, "00:00:00:00:00:01");
  EXPECT_FALSE(radio.powerAt(5));
  EXPECT_FALSE(radio.associatedAt(5));
  // The roam at 5 does not come back later either; the link stays down until the next recorded
  // one.
  EXPECT_FALSE(radio.associatedAt(19));
  // A link the recording makes later is taken as recorded.
  EXPECT_EQ(radio.associatedAt(20)->bssid, "00:00:00:00:00:03");
}

TEST(Recording, LoadsChosenFileUnderRootElseTheDefault) {
  // The process id in the name keeps test runs at the same time out of each other's files.
  std::string root = std::filesystem::temp_directory_path() / ("wifi_rec_" + std::to_string(getpid()));
  std::filesystem::create_directories(root + "/var/mobile");
  // Platform paths are mapped under this root, so it must be set before the first loadRecording
  // call.
  setenv("PLATFORM_ROOT", root.c_str(), 1);
  {
    // The inner block closes the stream, which writes the text to disk before loadRecording opens
    // the file.
    std::ofstream f(root + "/var/mobile/wifi.plist");
    f << kHead << "<key>Interface</key><string>wl9</string>" << kTail;
  }
  plat::StatusOr<plat::wifi::Recording> loaded = plat::wifi::loadRecording("/var/mobile/wifi.plist");
  ASSERT_TRUE(loaded.ok()) << loaded.status().toString();
  EXPECT_EQ(loaded->interfaceName.value_or(""), "wl9");
  EXPECT_TRUE(loaded->fallbackReason.empty());

  // A path with a ".." component is refused, even when the file exists.
  std::filesystem::create_directories(root + "/outside");
  { std::ofstream f(root + "/outside/wifi.plist"); f << kHead << "<key>Interface</key><string>wl9</string>" << kTail; }
  // Without the refusal this path would lead to the wl9 recording just written. Getting en0 shows
  // that the default was loaded instead.
  loaded = plat::wifi::loadRecording("/var/../outside/wifi.plist");
  ASSERT_TRUE(loaded.ok()) << loaded.status().toString();
  EXPECT_NE(loaded->fallbackReason.find("rejected"), std::string::npos);
  EXPECT_EQ(loaded->interfaceName.value_or(""), "en0");

  loaded = plat::wifi::loadRecording("/var/mobile/missing.plist");
  ASSERT_TRUE(loaded.ok()) << loaded.status().toString();
  // Refers into loaded, so loaded must not be assigned again while rec is in use.
  const plat::wifi::Recording& rec = *loaded;
  EXPECT_NE(rec.fallbackReason.find("default"), std::string::npos);
  EXPECT_EQ(rec.interfaceName.value_or(""), "en0");
  EXPECT_TRUE(rec.problems.empty());
  EXPECT_GE(rec.scans.size(), 10u);
  // Scans are sorted, so the last one tells how far the default timeline reaches: at least 120
  // seconds.
  EXPECT_GE(rec.scans.back().time, 120.0);
  std::filesystem::remove_all(root);
  unsetenv("PLATFORM_ROOT");
}

}  // namespace
