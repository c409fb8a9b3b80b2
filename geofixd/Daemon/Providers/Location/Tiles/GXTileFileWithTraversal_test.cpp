/*
 * Walks tile files in two ways, as a stdio stream and through a memory mapping, and checks that
 * both see the same sections, including where their verdicts on damaged input differ. Tests build
 * containers field by field with Bytes, the fixture writes them to disk, and RecordingTile notes
 * what the stream walk reports before the base class handles it. Tile sets are registered before
 * any tile is read, because keys and positions are worked out from the set of the tile's type.
 * Further tests cover header fields, access point entries and bounded entry reads.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileWithTraversal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesSet.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using namespace GXTilesManager_Type;
using ::testing::HasSubstr;

// Nothing here reads this pointer; it exists for the sake of its initializer, hence the attribute.
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// Container bytes written field by field, big-endian, as a server would.
struct Bytes {
  std::vector<uint8_t> data;
  // Keeps only the low byte, which lets the wider writers pass unmasked values. Those emit their
  // high half first, so u32(381) becomes 00 00 01 7D.
  Bytes& u8(uint32_t v) { data.push_back(static_cast<uint8_t>(v)); return *this; }
  Bytes& u16(uint32_t v) { return u8(v >> 8).u8(v); }
  Bytes& u32(uint32_t v) { return u16(v >> 16).u16(v); }
  Bytes& u64(uint64_t v) { return u32(static_cast<uint32_t>(v >> 32)).u32(static_cast<uint32_t>(v)); }
  // Copies the float's bits into an integer instead of casting the pointer, which would break the
  // aliasing rules.
  Bytes& f32(float f) { uint32_t v; std::memcpy(&v, &f, 4); return u32(v); }
  Bytes& zeros(size_t n) { data.insert(data.end(), n, 0); return *this; }
  Bytes& raw(std::initializer_list<uint8_t> bytes) { data.insert(data.end(), bytes); return *this; }
  // Writes the 12 bytes that open a section: signature and id of two bytes, then two sizes of
  // four. headerSize counts the bytes right after these 12 and size the body after those, so
  // neither includes the 12. Nothing checks that the caller appends that many bytes, which is how
  // tests make truncated sections.
  Bytes& section(uint16_t id, uint32_t headerSize, uint32_t size, uint16_t signature = kSectionSignature) {
    return u16(signature).u16(id).u32(headerSize).u32(size);
  }
  Bytes& append(const Bytes& other) { data.insert(data.end(), other.data.begin(), other.data.end()); return *this; }
};

// A complete header section of 12 + 192 = 204 bytes, a total that offsets in other tests rely on.
// In the file y comes before x, the reverse of the parameters.
Bytes tileHeader(int32_t expirationAge, uint32_t x = 3456789, uint32_t y = 1234567) {
  Bytes b;
  b.section(kSectionTileHeader, 192, 0).u32(381).u32(y).u32(x).u32(7);
  b.f32(33.45f).f32(-165.68f).f32(0.05f).f32(0.05f).f32(12).f32(-3).f32(40).u64(1700000000);
  return b.zeros(128).u32(static_cast<uint32_t>(expirationAge)).zeros(8);
}

// Writes 176 bytes after the section's 12, which completes the plain location header. With the
// key/lat/lon id it declares 184, so the caller must still append the eight-byte key, as
// keyLatLonHeader does.
Bytes locationBody(uint16_t id, int32_t expirationAge) {
  Bytes b;
  b.section(id, id == kSectionTileHeaderLocation ? 176 : 184, 0).u32(360).u32(1234567).u32(3456789);
  b.f32(33.45f).f32(-165.68f).f32(0.05f).f32(0.05f).u64(1700000000).zeros(128);
  return b.u32(static_cast<uint32_t>(expirationAge)).zeros(8);
}

Bytes keyLatLonHeader(uint64_t key) { return locationBody(kSectionTileHeaderKeyLatLon, 3600).u64(key); }

Bytes apEntry(std::initializer_list<uint8_t> mac, std::initializer_list<uint8_t> word) {
  // The chain yields a reference to the temporary; returning by value copies the bytes out before
  // it is destroyed.
  return Bytes().raw(mac).raw(word);
}

// Three sections of 204 + 30 + 30 = 264 bytes. Index and table share a shape: 12 bytes, an
// eight-byte header with entry count 1 and entry size 10, then one ten-byte entry that starts with
// the same MAC.
Bytes wifiTile() {
  Bytes index;
  index.section(kSectionTileIndexMac, 8, 10).u32(1).u32(10).raw({1, 2, 3, 4, 5, 6}).u32(0);
  Bytes table;
  table.section(kSectionTileAccessPointTable, 8, 10).u32(1).u32(10).append(
      apEntry({1, 2, 3, 4, 5, 6}, {0x34, 0x12, 0x00, 0xF0}));
  return tileHeader(3600).append(index).append(table);
}

// Records first and forwards second, so an id is listed even if the base class then objects to its
// section.
class RecordingTile : public GXTileFileWithTraversal {
 public:
  explicit RecordingTile(uint32_t type) : GXTileFileWithTraversal(type, tileMutex(), nullptr) {}
  static BasicMutex& tileMutex() {
    static BasicMutex mutex("GXTestTile-Mutex", true, false);
    return mutex;
  }
  int32_t getMinVersion() const override { return 0; }
  void onTraversingSection(FILE* file, const SectionHeader& section, const void* raw,
                           const TraverseDetails& d) override {
    sections.push_back(section.sectionId);
    GXTileFileWithTraversal::onTraversingSection(file, section, raw, d);
  }
  void onTraversingTileHeader(const TileHeader& h) override {
    ++tileHeaders;
    GXTileFileWithTraversal::onTraversingTileHeader(h);
  }
  std::vector<uint16_t> sections;
  int tileHeaders = 0;
};

class TraversalTest : public ::testing::Test {
 protected:
  // Only gsm is marked keyed; coarse keeps its default so that a test can compare the two. A 0.05
  // degree tile split 4096 ways gives the sub-cell size used in the position test.
  void SetUp() override {
    wifi.deltaLat = wifi.deltaLon = 0.05;
    wifi.subGridHeight = wifi.subGridWidth = 4096;
    gsm.isKeyed = true;
    GXTilesSet::registerTilesSet(&wifi);
    GXTilesSet::registerTilesSet(&gsm);
    GXTilesSet::registerTilesSet(&coarse);
  }

  // Files go into the Wi-Fi set's directory whatever type of tile reads them, and the default name
  // is overwritten each time. The stream is a temporary, flushed and closed at the end of its
  // statement, so the file is complete when the path is returned.
  std::string write(const Bytes& bytes, const std::string& name = "tile") {
    const std::string path = wifi.directory + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data.data()), static_cast<std::streamsize>(bytes.data.size()));
    return path;
  }

  bool stream(RecordingTile& tile, const std::string& path, bool headersOnly = false) {
    GXTileFile::TraverseDetails d;
    d.message = "test";
    d.isHeadersOnly = headersOnly;
    return tile.readTileFileByFileName(path.c_str(), d);
  }

  // The section ids the mapped walk returns before it stops.
  std::vector<uint16_t> mapped(RecordingTile& tile, const std::string& path) {
    tile.setLocalfilename(path);
    std::vector<uint16_t> ids;
    GXTileFileWithTraversal::GXMappedFile file;
    // A file that cannot be opened gives an empty list. The loop below ends alike at a proper end
    // of file and at damage, so callers look at isCorrupted() to tell them apart.
    if (!tile.openMappedFile(file)) return ids;
    SectionHeader section;
    while (tile.fileGetNextSection(file, section)) ids.push_back(section.sectionId);
    EXPECT_TRUE(tile.closeMappedFile(file));
    EXPECT_EQ(file.fd, -1);
    EXPECT_EQ(file.address, nullptr);
    return ids;
  }

  GXTilesSet wifi{kTileTypeWifi, GXTilesSet::defaultRootDirectory("tiles"), ""};
  GXTilesSet gsm{kTileTypeGsm, GXTilesSet::defaultRootDirectory("tiles_cell"), ""};
  GXTilesSet coarse{kTileTypeCoarseGsm, GXTilesSet::defaultRootDirectory("tiles_cell"), ""};
};

// Section lists must match between the walks, but verdicts may not: a tail of 1 or 11 bytes, too
// short for a section's 12, is ignored by the stream walk yet marks the mapped tile corrupt, while
// an empty file is corrupt only for the stream walk. The limit on a section is exclusive:
// 104857600 + 12 = 104857612 equals it and is refused. Section 77 declares 4 + 4 bytes, which both
// walks step over to reach the next header.
TEST_F(TraversalTest, ContainerEdgeCasesStreamAndMappedAgree) {
  Bytes fragment = tileHeader(3600);
  struct Case {
    const char* name;
    Bytes bytes;
    // Also fixes the streamed tile's corrupt flag, which must be the opposite.
    bool streamOk;
    std::vector<uint16_t> sections;  // what both walks see
    bool mappedCorrupt;
    // Searched for in one capture spanning both walks, so either may have written it.
    const char* log;
  };
  std::vector<Case> cases = {
      {"section boundary", wifiTile(), true, {1, 2, 3}, false, "traverseTileFile, done"},
      {"one byte fragment", Bytes(fragment).zeros(1), true, {1}, true, "corrupt header"},
      {"eleven byte fragment", Bytes(fragment).zeros(11), true, {1}, true, "corrupt header"},
      {"empty", Bytes(), false, {}, false, "TILE: traverseTileFile, file is empty"},
      {"swapped signature", Bytes().section(1, 192, 0, 0xBAAB).zeros(192), false, {}, true,
       "TILE: Invalid section signature"},
      {"first refused size", Bytes().section(9, 0, 104857600), false, {}, true,
       "totalBytesInSection, 104857612, maxAllocationSize, 104857612"},
      {"header shorter than its record", Bytes().section(1, 8, 0).zeros(8), false, {}, true,
       "failed to read pSectionH, 20, 204"},
      {"body past the end", Bytes(fragment).section(3, 8, 100).u32(10).u32(10).zeros(20), false, {1}, true,
       "failed to fseek to"},
      {"header cut short", Bytes().section(2, 8, 0).zeros(4), false, {}, true, "failed to read pSectionH, 4, 8"},
      {"unknown section skipped", Bytes(fragment).section(77, 4, 4).zeros(8).append(tileHeader(5)), true,
       {1, 77, 1}, false, "?unknown?"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write(c.bytes);
    RecordingTile streamed(kTileTypeWifi);
    GXLogCapture log;
    EXPECT_EQ(stream(streamed, path), c.streamOk);
    EXPECT_EQ(streamed.sections, c.sections);
    EXPECT_EQ(streamed.isCorrupted(), !c.streamOk);
    EXPECT_FALSE(streamed.isTraversing);
    RecordingTile walked(kTileTypeWifi);
    EXPECT_EQ(mapped(walked, path), c.sections);
    EXPECT_EQ(walked.isCorrupted(), c.mappedCorrupt);
    EXPECT_THAT(log.text(), HasSubstr(c.log));
  }
}

TEST_F(TraversalTest, LargestSectionIsAccepted) {
  // A sparse file: the body of 104857599 bytes is really there but costs no disk.
  const std::string path = write(Bytes().section(9, 0, 104857599));
  // 12 + 104857599 = 104857611, one below the refused total. The file has to be extended because a
  // body reaching past its end fails the walk.
  ASSERT_EQ(::truncate(path.c_str(), 104857611), 0);
  RecordingTile tile(kTileTypeWifi);
  EXPECT_TRUE(stream(tile, path));
  EXPECT_EQ(tile.sections, std::vector<uint16_t>{9});
  RecordingTile walked(kTileTypeWifi);
  EXPECT_EQ(mapped(walked, path), std::vector<uint16_t>{9});
  EXPECT_FALSE(walked.isCorrupted());
}

TEST_F(TraversalTest, NoStreamFails) {
  RecordingTile tile(kTileTypeWifi);
  GXLogCapture log;
  EXPECT_FALSE(tile.traverseTileFile(nullptr, {}));
  EXPECT_THAT(log.text(), HasSubstr("TILE: traverseTileFile, can't open tile"));
}

// The file holds three sections, so a list with just the first shows that the walk stopped early
// and still succeeded. The stored time 1700000000 comes back as 1700000000 - 978307200 =
// 721692800.
TEST_F(TraversalTest, HeadersOnlyStopsAfterTheHeaderSection) {
  RecordingTile tile(kTileTypeWifi);
  EXPECT_TRUE(stream(tile, write(wifiTile()), true));
  EXPECT_EQ(tile.sections, std::vector<uint16_t>{1});
  EXPECT_EQ(tile.tileHeaders, 1);
  EXPECT_EQ(tile.tileId.tileX, 3456789);
  EXPECT_EQ(tile.tileId.tileY, 1234567);
  EXPECT_EQ(tile.version, 381);
  EXPECT_DOUBLE_EQ(tile.generationTime, 1700000000.0 - 978307200.0);
  EXPECT_EQ(tile.details.message, "test");
}

// A stored age of 0 or less is replaced by 1209600 seconds, fourteen days. For the other header
// and type only a range is checked, 3600 up to 3600 + 86399 = 89999, and twenty rounds sample it.
TEST_F(TraversalTest, ExpirationAges) {
  for (auto [stored, expected] : {std::pair{0, 1209600}, {-5, 1209600}, {3600, 3600}}) {
    RecordingTile tile(kTileTypeWifi);
    ASSERT_TRUE(stream(tile, write(tileHeader(stored))));
    EXPECT_EQ(tile.expirationAge, expected) << stored;
  }
  for (int i = 0; i < 20; ++i) {
    RecordingTile tile(kTileTypeDem);
    ASSERT_TRUE(stream(tile, write(locationBody(kSectionTileHeaderLocation, 3600))));
    EXPECT_GE(tile.expirationAge, 3600);
    EXPECT_LE(tile.expirationAge, 89999);
  }
}

// Both tiles read the same bytes. The key is taken over only for the type whose set is keyed; the
// other keeps kNoKey although the file carries a key.
TEST_F(TraversalTest, SecurityKeyOnlyWhereTheSetRequiresOne) {
  RecordingTile keyed(kTileTypeGsm);
  ASSERT_TRUE(stream(keyed, write(keyLatLonHeader(0x1122334455667788))));
  EXPECT_EQ(keyed.tileId.secondaryKey, 0x1122334455667788u);
  EXPECT_EQ(keyed.expirationAge, 3600);
  RecordingTile plain(kTileTypeCoarseGsm);
  ASSERT_TRUE(stream(plain, write(keyLatLonHeader(0x1122334455667788))));
  EXPECT_EQ(plain.tileId.secondaryKey, TileId::kNoKey);
}

TEST_F(TraversalTest, AccessPointWordAndItsSubCellCentre) {
  const Bytes entry = apEntry({0xA0, 1, 2, 3, 4, 5}, {0x34, 0x12, 0x00, 0xF0});
  const AccessPointEntry ap = AccessPointEntry::fromFile(entry.data.data());
  EXPECT_EQ(ap.y(), 0x234u);
  EXPECT_EQ(ap.x(), 0x001u);
  EXPECT_EQ(ap.uncertaintyCode(), 0u);
  EXPECT_EQ(ap.reachCode(), 15u);
  EXPECT_EQ(ap.mac.toU64(), 0xA00102030405u);
  RecordingTile tile(kTileTypeWifi);
  tile.tileId = TileId(kTileTypeWifi, 3456789, 1234567);
  double latitude = 0, longitude = 0;
  tile.getSubCellLocation(ap.y(), ap.x(), latitude, longitude);
  const double cell = 0.05 / 4096;
  EXPECT_NEAR(latitude, 123.4567 - 90 + cell * (0x234 + 0.5), 1e-9);
  EXPECT_NEAR(longitude, 345.6789 - 180 + cell * (1 + 0.5), 1e-9);
}

// The section declares no body, so the walk stands at 12 + 8 = 20 after it. The 10 bytes left of
// the 30 cannot hold another 12-byte section start, so the second call fails and marks the tile.
TEST_F(TraversalTest, ThirtyByteMappingMarksTheTileCorrupt) {
  const std::string path = write(Bytes().section(2, 8, 0).u32(0).u32(10).zeros(10));
  RecordingTile tile(kTileTypeWifi);
  tile.setLocalfilename(path);
  GXTileFileWithTraversal::GXMappedFile file;
  ASSERT_TRUE(tile.openMappedFile(file));
  EXPECT_EQ(file.size, 30u);
  EXPECT_EQ(file.path, path);
  SectionHeader section;
  GXLogCapture log;
  ASSERT_TRUE(tile.fileGetNextSection(file, section));
  EXPECT_EQ(section.sectionId, 2);
  EXPECT_EQ(section.headerSizeBytes, 8u);
  EXPECT_EQ(file.readPos, 20u);
  EXPECT_FALSE(tile.fileGetNextSection(file, section));
  EXPECT_THAT(log.text(), HasSubstr("TILE: corrupt header, fileGetNextSection, size, 30, readto, 20, 12"));
  EXPECT_TRUE(tile.isCorrupted());
  tile.closeMappedFile(file);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  EXPECT_FALSE(tile.openMappedFile(file));  // a gone file: the record is reset
  EXPECT_TRUE(file.path.empty());
  EXPECT_EQ(file.fd, -1);
}

// The last three arguments are first entry, entry count and entry size. A returned buffer belongs
// to the caller, who frees it with delete[].
TEST_F(TraversalTest, ReadDataEntriesStaysInsideTheSection) {
  const std::string path = write(wifiTile());
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // Body of the table section: after the header (204), the index (30) and the table header (20).
  ASSERT_EQ(std::fseek(file, 204 + 30 + 20, SEEK_SET), 0);
  const SectionHeader table{kSectionSignature, kSectionTileAccessPointTable, 8, 10};
  RecordingTile tile(kTileTypeWifi);
  uint8_t* entry = tile.readDataEntries(file, table, 0, 1, 10);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(AccessPointEntry::fromFile(entry).reachCode(), 15u);
  delete[] entry;
  // The successful read moved the file position, so it is put back to the start of the body.
  ASSERT_EQ(std::fseek(file, 204 + 30 + 20, SEEK_SET), 0);
  EXPECT_EQ(tile.readDataEntries(file, table, 1, 1, 10), nullptr);                 // past the body
  // 0x20000000 * 0x10 is 0x200000000, whose low 32 bits are 0; a bounds check done in 32 bits
  // would let it through.
  EXPECT_EQ(tile.readDataEntries(file, table, 0, 0x20000000, 0x10), nullptr);      // 32-bit wrap
  EXPECT_TRUE(tile.isCorrupted());
  std::fclose(file);
}

// Id 10 still has a name, while 11 gives the same fallback text that section 77 produces in the
// log above.
TEST(SectionIdTest, Names) {
  EXPECT_STREQ(sectionIdToString(0), "None");
  EXPECT_STREQ(sectionIdToString(3), "TileAccessPointTable");
  EXPECT_STREQ(sectionIdToString(10), "TileApplicationsRegionalEntries");
  EXPECT_STREQ(sectionIdToString(11), "?unknown?");
}

}  // namespace
