/*
 * Checks the Wi-Fi tile parser and writer against tile files made by a separate Python generator.
 * Parser cases hold Python expressions: pythonFile() evaluates one into a file in the cache
 * directory, and parse() maps that file, runs the walk and gathers result, callbacks and log text
 * in a Parsed. The writer tests go the other way: rows() and headerRow() feed writeWifiTile, whose
 * bytes are compared with the generator's and read back by both readers. Fixture files have fixed
 * names and are overwritten, so the helpers must run one after another.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXWifiTileParser.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Tiles/GXWifiTileFile.h"
#include "geofixd/Shared/testing/GXLogFileCapture.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "platform/http/testing/HttpsTestServer.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/ShellQuote.h"

namespace {

using namespace GXTilesManager_Type;
using ::testing::HasSubstr;
using ::testing::Not;
using time_point = GXITileHeaderEntry::time_point;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// Callers append file names without a separator, so the cache directory string has to end in a
// slash for the files to land inside it.
std::string dir() {
  const std::string d = GXDaemonCache::getCacheDirectory();
  std::filesystem::create_directories(d);
  return d;
}

// Runs `body` (Python, with the generator's writer as `g` and `struct`).
void python(const std::string& body) {
  // One script path serves each call. The temporary stream in the next statement is destroyed at
  // its semicolon, which flushes and closes the script before Python starts.
  const std::string script = dir() + "parser_fixture.py";
  std::ofstream(script) << "import sys, struct\nsys.path.insert(0, "
                        << plat::testing::pythonQuoted(plat::testing::sourceDir() + "/tools/gx-radio-world")
                        << ")\nimport gx_tile_files as g\n"
                        << body << "\n";
  // The asserts in the Python bodies count only because a failing command throws here.
  plat::testing::runOrThrow(plat::testing::python3() + " " + plat::testing::shellQuoted(script));
}

// The file `expression` makes (Python bytes).
std::string pythonFile(const std::string& name, const std::string& expression) {
  const std::string path = dir() + name;
  python("open(" + plat::testing::pythonQuoted(path) + ", 'wb').write(" + expression + ")");
  return path;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Parsed {
  bool result = false;
  int headerCalls = 0;
  TileHeader header;
  // -1 means the header callback did not run. A count of 0 could not show that, because an empty
  // index is legal and reports 0.
  int indexCount = -1;
  std::vector<AccessPointEntry> aps;
  std::string log;
};

Parsed parse(const std::string& path) {
  // The capture starts before the file is mapped, so the log text covers the whole walk. A file
  // that cannot be mapped makes the open throw out of this helper.
  GXLogFileCapture log(dir() + "parser.log");
  Parsed p;
  auto handle = GXWifiTileParser::MemoryMappedFileHandle::openMemoryMappedFile(path);
  p.result = GXWifiTileParser::parseWifiTile(
      *handle,
      [&](const TileHeader& h, int count) {
        ++p.headerCalls;
        p.header = h;
        p.indexCount = count;
      },
      [&](const AccessPointEntry& ap) { p.aps.push_back(ap); });
  p.log = log.text();
  return p;
}

// The tuple after the MAC is latitude index, longitude index, uncertainty code, reach code. For i
// = 2 that is y 2, x 4, uncertainty 2 and reach 13, so a swap of x and y shows in the checks.
constexpr const char* kThreeAps = "[('02:00:00:00:00:%02x' % i, (i, 2 * i, i, 15 - i)) for i in range(3)]";

// Eleven stray bytes, alone or after a tile, are fewer than a 12-byte section header and end the
// walk with success. A bad id, signature or size, or a record that does not fit, ends it with
// false.
TEST(WifiTileParserTest, EdgeCasesOfTheWalk) {
  struct Case {
    const char* name;
    std::string bytes;  // Python
    bool result;
    // Stays 0 when the file fails before its first MAC index is accepted, as with the index header
    // size of 12. An index that runs past the file fails only after the callback.
    int headerCalls;
    int indexCount;
    size_t aps;
    std::string logged;
  };
  const std::string aps3 = kThreeAps;
  // In the table cut after 3 of 5, three 10-byte records fit and the fourth does not, so three
  // access points arrive and the log names index 3. In the index past the file, count 2 asks for
  // 20 bytes where 10 are left.
  const Case cases[] = {
      {"short", "bytes(11)", true, 0, -1, 0, ""},
      {"header and index only", "g.tile_header() + g.table(g.INDEX_MAC, [bytes(10)] * 4, 10)", true, 1, 4, 0, ""},
      {"whole tile", "g.wifi_tile(" + aps3 + ")", true, 1, 2, 3, "Skip reading tile access point index table"},
      {"index header size 12", "g.tile_header() + g.section(g.INDEX_MAC, 12, 0) + struct.pack('>II', 0, 10)", false,
       0, -1, 0, "SectionID_TileIndex_Mac headerSizeBytes field is incorrect."},
      {"table cut after 3 of 5", "g.wifi_tile(" + aps3 + ", count=5)", false, 1, 2, 3,
       "\"currentIndex\":3,\"totalIndices\":5"},
      {"section id 4", "g.tile_header() + g.header_location()", false, 0, -1, 0, "Invalid SectionId value."},
      {"bad signature", "g.section(1, 192, 0, signature=0x1234) + bytes(192)", false, 0, -1, 0,
       "Section signature does not match required value."},
      {"tile header cut", "g.tile_header()[:100]", false, 0, -1, 0, "Not enough data left to read a TileHeader."},
      {"tile header size wrong", "g.section(1, 191, 0) + bytes(192)", false, 0, -1, 0,
       "SectionID_TileHeader headerSizeBytes field is incorrect."},
      {"table header cut", "g.tile_header() + g.section(g.AP_TABLE, 8, 0) + bytes(4)", false, 0, -1, 0,
       "Not enough data left to read a TileAccessPointTable."},
      // 0xFFFFFFFF x 0xFFFFFFFF wraps to 1 in 32 bits and would walk into the
      // index; in 64 bits it ends past the file.
      {"index product wraps", "g.tile_header() + g.table(g.INDEX_MAC, [], 10, count=0xFFFFFFFF, "
                              "stated_entry_size=0xFFFFFFFF) + g.table(g.AP_TABLE, [bytes(10)], 10)",
       false, 1, -1, 0, "SectionID_TileIndex_Mac entries run past the end of the file."},
      {"index past the file", "g.tile_header() + g.table(g.INDEX_MAC, [bytes(10)], 10, count=2)", false, 1, 2, 0,
       "entries run past the end of the file."},
      // Entries are 10 bytes apart whatever the table says.
      {"table entry size ignored", "g.wifi_tile(" + aps3 + ", stated_entry_size=14)", true, 1, 2, 3, ""},
      {"second index", "g.tile_header() + g.table(g.INDEX_MAC, [bytes(10)], 10) + g.table(g.INDEX_MAC, [], 10) + "
                       "g.table(g.AP_TABLE, [bytes(10)], 10)",
       true, 1, 1, 1, ""},
      {"trailing bytes", "g.wifi_tile(" + aps3 + ") + bytes(11)", true, 1, 2, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file name is reused for each case. That works because parse() has destroyed its
    // handle, and the mapping with it, before the next case rewrites the file.
    const Parsed p = parse(pythonFile("case", c.bytes));
    EXPECT_EQ(p.result, c.result);
    EXPECT_EQ(p.headerCalls, c.headerCalls);
    // A case with -1 leaves the count unchecked, even where the callback did run, as in the
    // wrapping product.
    if (c.indexCount >= 0) {
      EXPECT_EQ(p.indexCount, c.indexCount);
    }
    EXPECT_EQ(p.aps.size(), c.aps);
    if (!c.logged.empty()) {
      EXPECT_THAT(p.log, HasSubstr(c.logged));
    }
    // Catches a walk that logs an error and still returns true.
    if (c.result) {
      EXPECT_THAT(p.log, Not(HasSubstr("\"_lvl\":\"ERROR\"")));
    }
  }
}

TEST(WifiTileParserTest, FieldsAndTheHeaderOrder) {
  const Parsed p = parse(pythonFile("fields", "g.wifi_tile(" + std::string(kThreeAps) +
                                                  ", header={'x': 17, 'y': 23, 'corner': (45.5, -73.5)})"));
  ASSERT_TRUE(p.result);
  EXPECT_EQ(p.header.x, 17u);
  EXPECT_EQ(p.header.y, 23u);
  EXPECT_FLOAT_EQ(p.header.cornerLatitude, 45.5f);
  ASSERT_EQ(p.aps.size(), 3u);
  EXPECT_EQ(p.aps[2].mac.toU64(), 0x020000000002u);
  EXPECT_EQ(p.aps[2].y(), 2u);
  EXPECT_EQ(p.aps[2].x(), 4u);
  EXPECT_EQ(p.aps[2].uncertaintyCode(), 2u);
  EXPECT_EQ(p.aps[2].reachCode(), 13u);

  // An index before the header hands over the fresh record.
  const Parsed early = parse(pythonFile("early", "g.table(g.INDEX_MAC, [], 10) + g.tile_header(x=5)"));
  // The tile header that follows carries x = 5, but the callback has already run at the index and
  // does not run again. So x is 0, and version and altitude are the values a new TileHeader starts
  // with.
  ASSERT_TRUE(early.result);
  EXPECT_EQ(early.header.x, 0u);
  EXPECT_EQ(early.header.version, 381);
  EXPECT_FLOAT_EQ(early.header.altitude, -1000.0f);
}

// The open errors and one read error are caught by hand, because EXPECT_THROW would check the type
// but not the path, error number or message.
TEST(WifiTileParserTest, OpeningAndReadingErrors) {
  const std::string empty = pythonFile("empty", "b''");
  try {
    GXWifiTileParser::MemoryMappedFileHandle::openMemoryMappedFile(empty);
    ADD_FAILURE() << "an empty file mapped";
  } catch (const GXMemoryMappedFileError& e) {
    EXPECT_EQ(e.path(), empty);
  }
  try {
    GXWifiTileParser::MemoryMappedFileHandle::openMemoryMappedFile(dir() + "missing");
    ADD_FAILURE() << "a missing file opened";
  } catch (const GXMemoryMappedFileError& e) {
    EXPECT_EQ(e.errorNumber(), ENOENT);
    EXPECT_STREQ(e.what(), std::strerror(ENOENT));
  }
  // A table header takes 20 bytes, so in 25 bytes offset 5 is the last that fits (5 + 20 = 25) and
  // offset 6 needs one byte too many.
  auto handle = GXWifiTileParser::MemoryMappedFileHandle::openMemoryMappedFile(pythonFile("small", "bytes(25)"));
  EXPECT_TRUE(handle->isValid());
  EXPECT_NO_THROW(GXWifiTileParser::readNextBlock<TileTableHeader>(*handle, 5));
  try {
    GXWifiTileParser::readNextBlock<TileTableHeader>(*handle, 6);
    ADD_FAILURE() << "read past the end";
  } catch (const GXTileParsingError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Not enough data left to read block of size 20 in wifi tile: "));
  }
  // Adding the 12-byte record size to the largest 64-bit offset wraps round to 11, which is below
  // 25. A bound written as offset + size would accept it, so the reader has to compare without
  // that sum.
  EXPECT_THROW(GXWifiTileParser::readNextBlock<SectionHeader>(*handle, ~uint64_t{0}), GXTileParsingError);
  // The destructor calls close() again at the end of the test, so close() must accept a handle
  // that is already closed.
  handle->close();
  EXPECT_FALSE(handle->isValid());
  EXPECT_EQ(handle->fd, -1);

  // No header section: parseHeader refuses the file.
  EXPECT_THROW(GXWifiTileParser::parseHeader(pythonFile("noheader", "bytes(11)")), GXTileParsingError);
}

// A daemon started with its standard input closed gets descriptor 0 for the
// first file it opens: that handle is valid and closes its descriptor.
TEST(WifiTileParserTest, HandleOnDescriptorZero) {
  const std::string path = pythonFile("onzero", "bytes(25)");
  // Standard input is kept open under another number so that it can be put back. If that fails the
  // test stops here, before descriptor 0 is closed.
  const int saved = ::dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  // Puts standard input back on each way out, a failed ASSERT included. It is declared before the
  // handle and so destroyed after it; the other way round, the handle would close the restored
  // descriptor 0.
  struct Restore {
    int saved;
    ~Restore() {
      ::dup2(saved, STDIN_FILENO);
      ::close(saved);
    }
  } restore{saved};
  ::close(STDIN_FILENO);
  // The sanitizers' runtime on other threads can hold descriptor 0 for a
  // moment (its memory probes use pipes): then the open is tried again.
  auto handle = GXWifiTileParser::MemoryMappedFileHandle::openMemoryMappedFile(path);
  // An open returns the lowest free number. If another thread held 0, the file got a higher one;
  // it is closed and opened again until it lands on 0, at most 100 times.
  for (int attempt = 0; attempt < 100 && handle->fd != 0; ++attempt) {
    handle.reset();
    handle = GXWifiTileParser::MemoryMappedFileHandle::openMemoryMappedFile(path);
  }
  ASSERT_EQ(handle->fd, 0) << "the test needs the lowest descriptor for the file";
  // isValid() tests fd >= 0; a test for fd > 0 would reject this handle.
  EXPECT_TRUE(handle->isValid());
  struct stat file {};
  // Device and inode are noted while the file is open, because the number 0 alone cannot tell this
  // file from one opened later.
  ASSERT_EQ(::fstat(0, &file), 0);
  handle.reset();
  // Descriptor 0 is closed, or reused by another thread for another file.
  struct stat after {};
  const bool inUse = ::fstat(0, &after) == 0;
  EXPECT_FALSE(inUse && after.st_dev == file.st_dev && after.st_ino == file.st_ino) << "descriptor 0 left open";
}

TEST(WifiTileParserTest, HeaderRowFromTheFile) {
  const std::string path = pythonFile(
      "header", "g.wifi_tile(" + std::string(kThreeAps) +
                    ", header={'x': 9, 'y': 8, 'generation_time': 1700000000, 'expiration_age': 604800, "
                    "'corner': (1.5, 2.5), 'delta': (0.05, 0.05), 'version': 400})");
  const GXWifiTileHeaderEntry h = GXWifiTileParser::parseHeader(path);
  EXPECT_EQ(h.getX(), 9);
  EXPECT_EQ(h.getY(), 8);
  // 1.5 and 2.5 have exact binary values, so the strict double comparison holds whatever width the
  // file stores them in.
  EXPECT_DOUBLE_EQ(h.getSouthwestLatitude(), 1.5);
  EXPECT_DOUBLE_EQ(h.getSouthwestLongitude(), 2.5);
  // Neither altitude is in the dictionary above: 12 and -3 are the generator's own defaults.
  EXPECT_DOUBLE_EQ(h.getAltitude(), 12.0);
  EXPECT_DOUBLE_EQ(h.getMinimumAltitude(), -3.0);
  // The file holds Unix seconds while the row counts from an epoch 978307200 seconds later, so
  // 1700000000 becomes 721692800.
  EXPECT_DOUBLE_EQ(h.getGenerationTimestamp().time_since_epoch().count(), 1700000000.0 - 978307200.0);
  EXPECT_EQ(h.getExpirationAge(), 604800);
  EXPECT_EQ(h.getVersion(), 400);
  EXPECT_EQ(h.getFlags(), 0u);
  // This count comes from the MAC index section, so parseHeader has to read past the tile header
  // to get it.
  EXPECT_EQ(h.getNumberOfIndexEntries(), 2);
  EXPECT_GT(h.getAccessTimestamp().time_since_epoch().count(), 0);
  EXPECT_EQ(h.getTrinketSyncTimestamp().time_since_epoch().count(), 0);
}

// x is 3456 and y is 1234. The flags with all bits set and the time stamps 5 and 6 belong to the
// row only; values this distinct would show up in the byte comparison if the writer put them in
// the file.
GXWifiTileHeaderEntry headerRow(int32_t indexEntries) {
  return GXWifiTileHeaderEntry(3456, 1234, 33.25, -117.5, 0.05, 0.05, 12.5, -3, 40, time_point(time_point::duration(721692800)),
                               604800, 381, 0xFFFFFFFFFFFFFFFFull, indexEntries, time_point(time_point::duration(5)),
                               time_point(time_point::duration(6)));
}

// MACs rise by 7919 a row, which gives the writer the MAC order it needs. The modulos keep the
// indices below 4096 and the codes below 16. The result depends on count alone, so a second call
// yields the same rows to compare with.
std::vector<GXWifiTileAccessPointEntry> rows(int count) {
  std::vector<GXWifiTileAccessPointEntry> out;
  for (int i = 0; i < count; ++i)
    out.emplace_back(transit::GXMacAddress(0x0A0000000000ull + uint64_t(i) * 7919), (i * 37) % 4096, (i * 11) % 4096,
                     i % 16, (i / 3) % 16);
  return out;
}

TEST(WifiTileParserTest, CodesOfWholeMetres) {
  struct Case {
    uint32_t metres, uncertainty, reach;
  };
  // The pairs 40/41 and 150/151 pin the metre at which uncertainty and reach leave 0. Each code
  // stops at 15 on its own: at 1000 m uncertainty is already there while reach is 10.
  const Case cases[] = {{35, 0, 0}, {40, 0, 0}, {41, 1, 0}, {150, 10, 0}, {151, 10, 1}, {1000, 15, 10}, {3000, 15, 15},
                        {100000, 15, 15}};
  for (const Case& c : cases) {
    EXPECT_EQ(GXWifiTileFile::encodeUncertainty(c.metres), c.uncertainty) << c.metres;
    EXPECT_EQ(GXWifiTileFile::encodeReach(c.metres), c.reach) << c.metres;
  }
}

TEST(WifiTileParserTest, WriterIndexPositions) {
  struct Case {
    int aps, index;
    std::vector<uint32_t> positions;
  };
  // With 100 rows and 10 entries the step is 100 / 9 + 1 = 12, and the last position, 108, is held
  // at row 99. With 3 rows and 5 entries the step is 1, and positions past row 2 repeat it.
  const Case cases[] = {
      {100, 10, {0, 12, 24, 36, 48, 60, 72, 84, 96, 99}},
      {100, 1, {0}},
      {3, 5, {0, 1, 2, 2, 2}},
      {1, 2, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aps);
    const std::string bytes = GXWifiTileParser::writeWifiTile(headerRow(c.index), rows(c.aps));
    ASSERT_EQ(bytes.size(), 204u + 20 + 10u * c.index + 20 + 10u * c.aps);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t i = 0; i < c.positions.size(); ++i) {
      // The entries start at 224, after the 204-byte tile header section and the 20-byte table
      // header. The stored offset is a row number, not a byte position.
      const auto entry = AccessPointIndexEntry::fromFile(data + 224 + 10 * i);
      EXPECT_EQ(entry.offset, c.positions[i]);
      EXPECT_EQ(entry.mac.toU64(), rows(c.aps)[c.positions[i]].getMacAddress().value());
    }
  }
}

// The rows as the generator's writer takes them.
std::string pythonRows(const std::vector<GXWifiTileAccessPointEntry>& aps) {
  std::string out = "[";
  for (const auto& ap : aps) {
    char mac[32];
    const uint64_t v = ap.getMacAddress().value();
    std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", unsigned(v >> 40 & 255), unsigned(v >> 32 & 255),
                  unsigned(v >> 24 & 255), unsigned(v >> 16 & 255), unsigned(v >> 8 & 255), unsigned(v & 255));
    out += "('" + std::string(mac) + "', (" + std::to_string(ap.getLatitudeIndex()) + ", " +
           std::to_string(ap.getLongitudeIndex()) + ", " + std::to_string(ap.getUncertaintyCode()) + ", " +
           std::to_string(ap.getReachCode()) + ")),";
  }
  return out + "]";
}

TEST(WifiTileParserTest, WrittenTileEqualsTheIndependentWriterAndReadsBack) {
  for (int count : {1, 7, 100, 1000}) {
    SCOPED_TRACE(count);
    // Gives 1 entry for 1 and 7 rows, 2 for 100 and 20 for 1000, so both the single entry and the
    // stepped index are covered.
    const int indexEntries = count >= 100 ? count / 50 : 1;
    const auto aps = rows(count);
    const std::string mine = dir() + "written";
    std::ofstream(mine, std::ios::binary) << GXWifiTileParser::writeWifiTile(headerRow(indexEntries), aps);

    // The index rule is worked out here again for the generator. For 1000 rows and 20 entries the
    // step is 1000 / 19 + 1 = 53, and the last position, 1007, becomes 999. A single entry is set
    // apart because it would divide by zero.
    const uint64_t step = indexEntries > 1 ? uint64_t(count) / (indexEntries - 1) + 1 : 1;
    std::string positions = "[";
    for (int i = 0; i < indexEntries; ++i) positions += std::to_string(std::min<uint64_t>(i * step, count - 1)) + ",";
    positions += "]";
    const std::string header =
        "{'version': 381, 'y': 1234, 'x': 3456, 'altitude': 12.5, 'min_altitude': -3.0, 'max_altitude': 40.0, "
        "'generation_time': 1700000000, 'expiration_age': 604800, 'corner': (33.25, -117.5), 'delta': (0.05, 0.05), "
        "'input_points': " + std::to_string(count) + "}";
    const std::string theirs = pythonFile("theirs", "g.wifi_tile(" + pythonRows(aps) + ", header=" + header +
                                                        ", positions=" + positions + ")");
    // Compared inside EXPECT_TRUE so that a mismatch does not print two binary files.
    EXPECT_TRUE(readAll(mine) == readAll(theirs)) << "the two writers differ";

    // The independent reader sees the rows, the header and the index.
    python("t = g.read_wifi_tile(open(" + plat::testing::pythonQuoted(mine) +
           ", 'rb').read())\n"
           "rows = " +
           pythonRows(aps) +
           "\n"
           "assert [(g.mac_bytes(m), c) for m, c in rows] == t['aps'], 'rows'\n"
           "h = t['header']\n"
           "assert (h['x'], h['y'], h['input_points'], h['generation_time'], h['expiration_age']) == "
           "(3456, 1234, " +
           std::to_string(count) +
           ", 1700000000, 604800), h\n"
           "assert [p for _, p in t['index']] == " +
           positions +
           ", 'index'\n"
           "assert all(m == t['aps'][p][0] for m, p in t['index']), 'index macs'");

    // And the parser reads back what was written.
    const Parsed p = parse(mine);
    ASSERT_TRUE(p.result);
    ASSERT_EQ(p.aps.size(), aps.size());
    EXPECT_EQ(p.indexCount, indexEntries);
    for (size_t i = 0; i < aps.size(); ++i) {
      EXPECT_EQ(p.aps[i].mac.toU64(), aps[i].getMacAddress().value());
      EXPECT_EQ(p.aps[i].x(), uint32_t(aps[i].getLongitudeIndex()));
      EXPECT_EQ(p.aps[i].y(), uint32_t(aps[i].getLatitudeIndex()));
      EXPECT_EQ(p.aps[i].uncertaintyCode(), uint32_t(aps[i].getUncertaintyCode()));
      EXPECT_EQ(p.aps[i].reachCode(), uint32_t(aps[i].getReachCode()));
    }
    const GXWifiTileHeaderEntry back = GXWifiTileParser::parseHeader(mine);
    EXPECT_DOUBLE_EQ(back.getGenerationTimestamp().time_since_epoch().count(), 721692800);
    EXPECT_EQ(back.getFlags(), 0u);  // never written
  }
}

}  // namespace
