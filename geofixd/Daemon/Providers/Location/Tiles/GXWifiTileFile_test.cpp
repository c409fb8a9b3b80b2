/*
 * Pins down the Wi-Fi tile format from the smallest piece up: MAC text, the 4-bit accuracy and
 * reach codes, the packed record word, the index search, the section walk and finally a whole
 * lookup by MAC. The early tests feed literal bytes or hand-built vectors, so their expected
 * values can be worked out by hand. The last one has a Python script write a real tile, and needs
 * its tile set registered before that tile is read. It then deletes the file to tell cached
 * answers from fresh reads.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXWifiTileFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesSet.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAPLocation.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/http/testing/HttpsTestServer.h"
#include "platform/testing/ShellQuote.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using namespace GXTilesManager_Type;

// Parsing is lenient: separators may be missing, groups may have one digit, and blanks are
// skipped. No error is reported, so a caller can't tell bad text from a short MAC by the value
// alone.
TEST(GXWifiTileFile, MacTextForms) {
  struct Case {
    const char* text;
    uint64_t value;
  } cases[] = {
      {"00:1a:2B:3c:4D:5e", 0x001A2B3C4D5Eull},
      {"001a2b3c4d5e", 0x001A2B3C4D5Eull},
      {"0:1a:2b:3c:4d:5e", 0x001A2B3C4D5Eull},
      {"1a:2b:3c:4d:5e:", 0x1A2B3C4D5E00ull},  // a colon at the end shifts by one byte
      {" 1a:\t2b\n", 0x1A2Bull},
      {"00-1a", 0x1Aull},                      // an error: the value built so far
      {"", 0},
      {"1a:234", 0x234ull},                    // a group of three digits is an error
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GXWifiTileFile::convertStringToBin(c.text), c.value);
  }
}

TEST(GXWifiTileFile, UncertaintyAndReachCodes) {
  EXPECT_DOUBLE_EQ(GXWifiTileFile::decodeUncertainty(10), 153.3066216647);
  EXPECT_DOUBLE_EQ(GXWifiTileFile::decodeReach(2), 225.09375);
  // Codes have four bits, so 99 is out of range and decodes like 15, the largest: 40 * 1.1438^15
  // is about 300.13.
  EXPECT_DOUBLE_EQ(GXWifiTileFile::decodeUncertainty(99), 300.1313588334);
  for (uint32_t k = 0; k < 16; ++k) {
    EXPECT_NEAR(GXWifiTileFile::decodeUncertainty(k), 40 * std::pow(1.1438, k), 1e-6);
    EXPECT_NEAR(GXWifiTileFile::decodeReach(k), 150 * std::pow(1.225, k), 1e-6);
  }
  // Encoding rounds up to the first code whose decoded value is not below the input. 41 lies above
  // code 0 (40), so it becomes code 1 (about 45.75); values under the smallest step also give 0.
  EXPECT_EQ(GXWifiTileFile::encodeUncertainty(39), 0u);
  EXPECT_EQ(GXWifiTileFile::encodeUncertainty(40), 0u);
  EXPECT_EQ(GXWifiTileFile::encodeUncertainty(41), 1u);
  EXPECT_EQ(GXWifiTileFile::encodeUncertainty(5000), 15u);  // capped at 300 m
  EXPECT_EQ(GXWifiTileFile::encodeReach(149), 0u);
  // Code 1 decodes to 183.75, just short of 184, so the answer is code 2.
  EXPECT_EQ(GXWifiTileFile::encodeReach(184), 2u);
}

TEST(GXWifiTileFile, PackedWordAndIndexPairs) {
  // The MAC is stored high byte first but the word after it low byte first. 0A F0 00 2A therefore
  // reads as 0x2A00F00A: y is the low 12 bits (0x00A), x the next 12 (0x00F), then four bits of
  // uncertainty (0xA) and four of reach (0x2).
  const uint8_t record[10] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 0x0A, 0xF0, 0x00, 0x2A};
  const AccessPointEntry e = AccessPointEntry::fromFile(record);
  EXPECT_EQ((std::vector<uint32_t>{e.y(), e.x(), e.uncertaintyCode(), e.reachCode()}),
            (std::vector<uint32_t>{10, 15, 10, 2}));

  GXWifiTileFile tile(nullptr);
  GXWifiTileFile::AccessPointIndexEntryVector index;
  for (uint64_t mac : {0x10ull, 0x20ull, 0x30ull, 0x40ull}) {
    AccessPointIndexEntry entry;
    // Octet 0 is the most significant, so k = 5 takes the lowest byte, the only one set in these
    // MACs.
    for (int k = 0; k < 6; ++k) entry.mac.octets[k] = static_cast<uint8_t>(mac >> (8 * (5 - k)));
    index.push_back(entry);
  }
  // A hit names two neighbouring index entries, i and i + 1, that enclose the MAC. The last entry,
  // 0x40, has no right neighbour, so it is found through the pair 2 and 3. An inner match may be
  // the right end of its pair: 0x30 gives 1 and 2. A miss leaves i at 0 below the range and at 3
  // above it.
  struct Case {
    uint64_t mac;
    bool found;
    size_t i;
  } cases[] = {{0x10, true, 0}, {0x40, true, 2}, {0x25, true, 1}, {0x30, true, 1}, {0x05, false, 0}, {0x41, false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mac);
    GXTileFile::TraverseDetails d;
    d.macAddressToSearch = c.mac;
    // Starting at 9, outside the index, shows whether the search really sets i and j.
    size_t i = 9, j = 9;
    EXPECT_EQ(tile.binarySearchIndex(index, d, i, j), c.found);
    EXPECT_EQ(i, c.i);
    if (c.found) {
      EXPECT_EQ(j, c.i + 1);
    }
  }
  GXTileFile::TraverseDetails d;
  d.macAddressToSearch = 0x10;
  size_t i = 0, j = 0;
  EXPECT_FALSE(tile.binarySearchIndex(GXWifiTileFile::AccessPointIndexEntryVector(index.begin(), index.begin() + 1),
                                      d, i, j));  // an index of one entry names no run
}

// The base class's section walk: an index section logs its record size once
// its records are read, then hands each record over.
TEST(GXWifiTileFile, TheSectionWalkLogsTheIndexRecordSize) {
  const uint8_t section[] = {0xAB, 0xBA, 0x00, 0x02, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x14,  // header
                             0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x0A,                          // 2 of 10 bytes
                             0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 0x00, 0x00, 0x00, 0x00,
                             0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5f, 0x00, 0x00, 0x00, 0x07};
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(section, 1, sizeof section, file), sizeof section);
  // The walk starts with the file just past the 12-byte header, the count and the record size, at
  // the first record, while those 20 bytes are handed over from memory.
  ASSERT_EQ(std::fseek(file, 20, SEEK_SET), 0);
  GXWifiTileFile tile(nullptr);
  GXTileFile::TraverseDetails details;
  details.message = "walk";
  GXLogCapture log;
  tile.onTraversingSection(file, SectionHeader::fromFile(section), section, details);
  EXPECT_THAT(log.text(), ::testing::HasSubstr("TILE: tileMacIndexHeader, entrySizeInBytes, 10\n"));
  std::fclose(file);
}

// A lookup by MAC answers with the access point location the tile gives:
// the centre of its sub-cell, the tile's altitude and spread, the decoded
// codes, the tile's generation time, and the mark that it came from a tile.
// Found records stay cached until purged.
TEST(GXWifiTileFile, LocationsForAMacAddress) {
  GXLogCapture log;  // the lookups log every step
  plat::testing::ScopedPlatformRoot root;
  auto* set = new GXTilesSet(kTileTypeWifi, root.root(), "");  // registered sets live for the process
  // The tile side and grid size turn cell numbers into degrees: one cell is 0.05 / 4096 of a
  // degree, which the position checks below rely on.
  set->deltaLat = set->deltaLon = 0.05;
  set->subGridHeight = set->subGridWidth = 4096;
  GXTilesSet::registerTilesSet(set);
  const std::string path = root.root() + "/wifi";
  // Record i holds y = i, x = 2 * i, uncertainty code i and reach code 15 - i. The MAC ending in
  // 05 thus has y 5, x 10, uncertainty 5 and reach 10, four different values wherever two fields
  // could be swapped.
  plat::testing::runOrThrow(
      plat::testing::python3() + " -c \"import sys; sys.path.insert(0, " +
      plat::testing::pythonQuoted(plat::testing::sourceDir() + "/tools/gx-radio-world") +
      "); import gx_tile_files as g; open(" + plat::testing::pythonQuoted(path) +
      ", 'wb').write(g.wifi_tile([('02:00:00:00:00:%02x' % i, (i, 2 * i, i, 15 - i)) for i in range(9)], "
      "header={'altitude': 12.5, 'min_altitude': -3.0, 'max_altitude': 40.0, 'generation_time': 1700000000}))\"");
  GXWifiTileFile tile(nullptr);
  tile.setLocalfilename(path);

  // The script writes MACs ending in 00 to 08, so 09 is just past the last record and must give an
  // empty answer.
  EXPECT_TRUE(tile.getAccessPointLocationsForMacAddress("02:00:00:00:00:09", 0x020000000009ull, false).empty());
  const auto found = tile.getAccessPointLocationsForMacAddress("02:00:00:00:00:05", 0x020000000005ull, false);
  ASSERT_EQ(found.size(), 1u);
  const GXWifiAPLocation& ap = found.begin()->second;
  EXPECT_EQ(found.begin()->first, "02:00:00:00:00:05");
  EXPECT_EQ(ap.mac, transit::GXMacAddress(0x020000000005ull));
  const TileId& id = tile.getTileId();
  EXPECT_NEAR(ap.latitude, id.getSouthwestLatitude() + 0.05 * 5.5 / 4096, 1e-9);
  EXPECT_NEAR(ap.longitude, id.getSouthwestLongitude() + 0.05 * 10.5 / 4096, 1e-9);
  EXPECT_EQ(ap.altitude, 12.5);
  // The distance from the lowest to the highest altitude: 40 - (-3) = 43.
  EXPECT_EQ(ap.verticalAccuracy, 43);
  EXPECT_DOUBLE_EQ(ap.horizontalAccuracy, GXWifiTileFile::decodeUncertainty(5));
  // Reach is cut to a whole number: code 10 decodes to about 1141.4 and is kept as 1141.
  EXPECT_EQ(ap.reach, static_cast<int32_t>(GXWifiTileFile::decodeReach(10)));
  EXPECT_EQ(ap.channel, -1);
  EXPECT_EQ(ap.infoMask, 0);
  EXPECT_EQ(ap.rawScore(), 64);
  // The file counts seconds from 1970 and the location from 2001, so the expected timestamp is
  // 721692800.
  EXPECT_EQ(ap.queryTimestamp, 1700000000.0 - 978307200.0);
  EXPECT_TRUE(ap.runtimeMetadata.locationWasFoundInTile);

  // Cached: the file is no longer needed, until the records are purged.
  std::filesystem::remove(path);
  EXPECT_EQ(tile.getAccessPointLocationsForMacAddress("02:00:00:00:00:05", 0x020000000005ull, false).size(), 1u);
  // Makes sure that there is something to purge, so that the zero below means something.
  ASSERT_GT(tile.getNumberOfAccessPoints(), 0u);
  tile.purgeAccessPoints();
  EXPECT_EQ(tile.getNumberOfAccessPoints(), 0u);
  EXPECT_EQ(tile.indexVector(), nullptr);
  // With the file deleted and the records purged, the same MAC finds nothing, which shows that the
  // earlier answer came from the cache.
  EXPECT_TRUE(tile.getAccessPointLocationsForMacAddress("02:00:00:00:00:05", 0x020000000005ull, false).empty());
}

}  // namespace
