// Lookups in tile files of every kind for the process-level tests, one line
// per answer on standard output. Every tile set's directory is the file's.
//
//   gx_tile_query wifi <path> <mac>...          both routes, one tile each
//   wifi mac=00:1a:2b:3c:4d:5e stream=1 mapped=1 y=10 x=15 unc=10 reach=2 corrupt=0,0
//   gx_tile_query wifi-headers <path>           headers-only traversal
//   gx_tile_query wifi-full <path> <mac-hex>    full traversal (0: every record)
//   gx_tile_query cell <gsm|lte|cdma|coarse-gsm|coarse-cdma|coarse-lte> <path> <key>...
//   cell key=310,4711 mmap=1 traverse=1 subY=.. subX=.. hUnc=.. corrupt=0,0
//   gx_tile_query cell-load <kind> <path>       version check of a file on disk
//   gx_tile_query cell-check <kind> <path>      the tile's own self-check
//   gx_tile_query app <path> <swLat> <swLon> <spanLat> <spanLon> <regional>
//   app linear=zeno@y.x,... indexed=... corrupt=0
//   gx_tile_query app-check <path>
//   gx_tile_query dem <path>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Providers/Location/Elevation/GXDigitalElevationModel.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXAppRecommendationTile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXCDMATile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXCoarseCellTile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXGSMTile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXLTETile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesSet.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXWifiTileFile.h"
#include "geofixd/Shared/GXCommonTime.h"

using namespace GXTilesManager_Type;

namespace {

// Gives each type number below kNumTileSets its own set, all on the same directory, so whichever
// tile class the command builds has a registered set of its type. main calls this before it makes
// a tile. The sets are not deleted here, so the registered pointers stay valid until exit.
void registerSets(const std::string& dir) {
  for (uint32_t type = 0; type < kNumTileSets; ++type) {
    auto* set = new GXTilesSet(type, dir, "");
    // The nested choice reads left to right: Wi-Fi gets 0.05, app and elevation tiles 0.1,
    // everything else 0.5. Latitude and longitude steps are equal.
    set->deltaLat = set->deltaLon = type == kTileTypeWifi ? 0.05 : type == kTileTypeApp || type == kTileTypeDem ? 0.1 : 0.5;
    set->subGridHeight = set->subGridWidth = type == kTileTypeWifi ? 4096 : 256;
    // A range test, so it depends on the enumerators from kTileTypeGsm to kTileTypeCdma having no
    // unkeyed type between them.
    set->isKeyed = type >= kTileTypeGsm && type <= kTileTypeCdma;
    GXTilesSet::registerTilesSet(set);
  }
}

// Splits at commas, so "310,4711" becomes {310, 4711} and empty text gives an empty vector. Base 0
// lets strtoul take the base from the prefix: "0x1f" is 31 and "010" is octal 8. A part that is
// not a number becomes 0.
std::vector<uint32_t> numbers(const std::string& text) {
  std::vector<uint32_t> out;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) out.push_back(static_cast<uint32_t>(std::strtoul(part.c_str(), nullptr, 0)));
  return out;
}

// Looks up each address by both routes and prints whether they agree. Each route has its own tile
// object, so the two corrupt flags can be told apart. A miss still exits with 0, since the printed
// line carries the result.
int wifi(int argc, char** argv) {
  const std::string path = argv[2];
  GXWifiTileFile streamed(nullptr);
  GXWifiTileFile mappedTile(nullptr);
  streamed.setLocalfilename(path);
  mappedTile.setLocalfilename(path);
  GXTileFileWithTraversal::GXMappedFile mapped;
  const bool isMapped = mappedTile.openMappedFile(mapped);
  for (int k = 3; k < argc; ++k) {
    const std::string text = argv[k];
    const uint64_t mac = GXWifiTileFile::convertStringToBin(text);
    AccessPointEntry a, b;
    const bool s = streamed.getAccessPointEntryForMacAddress_traverse(text, mac, a, false);
    // Stays false, and b keeps its default contents, when the file could not be mapped.
    bool m = false;
    {
      // The mapped lookup runs with the shared Wi-Fi tile mutex held. The inner block releases it
      // before the line is printed and before the next streamed lookup.
      GXMutexGuard guard(GXWifiTileFile::tileMutex());
      m = isMapped && mappedTile.getAccessPointEntryForMacAddress_mmap(mapped, text, mac, b, false);
    }
    // The streamed answer is preferred. With no hit on either route the printed fields are those
    // of b, so they mean something only if stream or mapped is 1.
    const AccessPointEntry& e = s ? a : b;
    // Compares the entries only when both routes hit. With stream=1 and mapped=0 it is 1, so a
    // one-sided miss shows in those two flags and not here.
    const bool agree = !(s && m) || a.word == b.word;
    std::printf("wifi mac=%s stream=%d mapped=%d y=%u x=%u unc=%u reach=%u agree=%d corrupt=%d,%d\n", text.c_str(), s,
                m, e.y(), e.x(), e.uncertaintyCode(), e.reachCode(), agree, streamed.isCorrupted(),
                mappedTile.isCorrupted());
  }
  if (isMapped) mappedTile.closeMappedFile(mapped);
  return 0;
}

// Serves both wifi-headers and wifi-full, which differ only in the details passed to the reader.
// The outcome is printed as ok and the exit status stays 0.
int wifiTraverse(const std::string& path, bool headersOnly, uint64_t mac) {
  GXWifiTileFile tile(nullptr);
  GXTileFile::TraverseDetails d;
  d.message = "gx_tile_query";
  d.isHeadersOnly = headersOnly;
  d.macAddressToSearch = mac;
  const bool ok = tile.readTileFileByFileName(path.c_str(), d);
  std::printf("%s ok=%d version=%d altitude=%.1f aps=%zu index=%zu corrupt=%d\n", headersOnly ? "headers" : "full",
              ok, tile.version, tile.altitude(), tile.getNumberOfAccessPoints(),
              tile.indexVector() ? tile.indexVector()->size() : 0, tile.isCorrupted());
  return 0;
}

// Builds a tile for the generic code in cells. The coarse class covers several tile types and must
// be told which; the others take no type. The discarded if constexpr branch is not instantiated,
// so each class needs only its own constructor form.
template <class Tile>
std::unique_ptr<Tile> make(uint32_t type) {
  if constexpr (std::is_same_v<Tile, GXCoarseCellTile>)
    return std::make_unique<Tile>(type, nullptr);
  else
    return std::make_unique<Tile>(nullptr);
}

// Tile and Entry must belong together, as paired in main. The path is argv[3] and keys start at
// argv[4]. The load and check commands return early; any other command reaching this point is a
// lookup.
template <class Tile, class Entry>
int cells(const std::string& command, uint32_t type, int argc, char** argv) {
  const std::string path = argv[3];
  if (command == "cell-load") {
    auto tile = make<Tile>(type);
    const bool ok = tile->extractTileIdFromFile("", path, type, true, GXCommonGetCurrentReferenceTime());
    std::printf("load ok=%d version=%d min=%d\n", ok, tile->version, tile->getMinVersion());
    return 0;
  }
  if (command == "cell-check") {
    auto tile = make<Tile>(type);
    std::printf("check ok=%d\n", tile->TEST_testBinarySearch(path.c_str()));
    return 0;
  }
  for (int k = 4; k < argc; ++k) {
    // A coarse key needs three numbers (mcc, mnc, lac) and the other kinds two. at() throws on a
    // shorter key, while extra numbers are ignored.
    const std::vector<uint32_t> key = numbers(argv[k]);
    Entry wanted;
    if constexpr (std::is_same_v<Entry, KeyLatLonEntry_CoarseCell>) {
      wanted.mcc = static_cast<uint16_t>(key.at(0));
      wanted.mnc = static_cast<uint16_t>(key.at(1));
      wanted.lac = key.at(2);
    } else {
      // Lays the two numbers out big-endian, as fromFile is to read them, and leaves the last six
      // bytes zero because a search key has no position yet. Key 310,4711 starts 00 00 01 36 00 00
      // 12 67.
      const uint8_t bytes[14] = {uint8_t(key.at(0) >> 24), uint8_t(key.at(0) >> 16), uint8_t(key.at(0) >> 8),
                                 uint8_t(key.at(0)),       uint8_t(key.at(1) >> 24), uint8_t(key.at(1) >> 16),
                                 uint8_t(key.at(1) >> 8),  uint8_t(key.at(1))};
      wanted = Entry::fromFile(bytes);
    }
    // New tiles for every key keep a corrupt flag or loaded data from one lookup out of the next.
    auto mappedTile = make<Tile>(type);
    auto streamTile = make<Tile>(type);
    mappedTile->setLocalfilename(path);
    streamTile->setLocalfilename(path);
    Entry a, b;
    const bool m = mappedTile->getLocationByKey_mmap(wanted, a);
    // Must use the same object as the mapped lookup before it, otherwise there is nothing in
    // memory to find. It shares the output a, so the printed position is what a holds after both
    // calls.
    const bool again = mappedTile->getLocationByKey(wanted, a);  // from memory
    const bool t = streamTile->getLocationByKey_traverse(wanted, b);
    const Entry& e = m ? a : b;
    std::printf("cell key=%s mmap=%d again=%d traverse=%d subY=%u subX=%u hUnc=%u corrupt=%d,%d\n", argv[k], m, again,
                t, e.subY, e.subX, e.hUnc, mappedTile->isCorrupted(), streamTile->isCorrupted());
  }
  return 0;
}

std::string list(const std::vector<AppRecommendationEntry>& entries) {
  std::string out;
  for (const AppRecommendationEntry& e : entries) {
    if (!out.empty()) out += ',';
    out += std::to_string(e.zenoId) + "@" + std::to_string(e.y) + "." + std::to_string(e.x);
  }
  return out.empty() ? "-" : out;
}

// Handles app and app-check. The check needs only the path, so it returns before the argument
// count is tested.
int app(int argc, char** argv) {
  const std::string path = argv[2];
  GXAppRecommendationTile tile(nullptr);
  if (std::string(argv[1]) == "app-check") {
    std::printf("check ok=%d\n", tile.TEST_testBinarySearch(path.c_str()));
    return 0;
  }
  if (argc != 8) return 2;
  const bool loaded = tile.extractTileIdFromFile("", path, kTileTypeApp, true, GXCommonGetCurrentReferenceTime());
  tile.setLocalfilename(path);
  std::vector<AppRecommendationEntry> linear, indexed;
  const double a[4] = {std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]), std::atof(argv[6])};
  const bool regional = std::atoi(argv[7]) != 0;
  // The same area is queried twice, and only the fifth argument differs: false for the linear
  // scan, true for the indexed one. Order is kept in both lists, so a difference in order shows
  // too.
  tile.getEntriesForArea(a[0], a[1], a[2], a[3], false, regional, linear);
  tile.getEntriesForArea(a[0], a[1], a[2], a[3], true, regional, indexed);
  std::printf("app loaded=%d linear=%s indexed=%s corrupt=%d\n", loaded, list(linear).c_str(), list(indexed).c_str(),
              tile.isCorrupted());
  return 0;
}

// Prints a summary of the grid instead of its cells. The sum reveals changed values but not cells
// that swapped places. deleteOnFailure is only reported; this function removes no file.
int dem(const std::string& path) {
  GXDigitalElevationModel::GXDEMTile grid;
  bool deleteOnFailure = false;
  const bool ok = GXDigitalElevationModel::readGXDEMTileFromFile(grid, path, deleteOnFailure);
  unsigned long sum = 0;
  for (uint8_t c : grid.data) sum += c;
  std::printf("dem ok=%d delete=%d valid=%d nrows=%u ncols=%u cells=%zu sum=%lu minLat=%.6f minLon=%.6f\n", ok,
              deleteOnFailure, grid.valid, grid.header.nrows, grid.header.ncols, grid.data.size(), sum,
              grid.header.minLatitude, grid.header.minLongitude);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: gx_tile_query wifi|wifi-headers|wifi-full|cell|cell-load|cell-check|app|app-check|dem ...\n");
    return 2;
  }
  const std::string command = argv[1];
  // Cell commands carry the kind in argv[2], which moves their path to argv[3]. The path is needed
  // here already because its directory goes into the sets: "/a/b" gives "/a", and a bare file name
  // gives ".".
  std::string path = command.rfind("cell", 0) == 0 && argc > 3 ? argv[3] : argv[2];
  registerSets(path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/')));
  if (command == "wifi") return wifi(argc, argv);
  if (command == "wifi-headers") return wifiTraverse(argv[2], true, 0);
  // The address is read as plain hex digits, unlike the text form the wifi command takes.
  if (command == "wifi-full") return wifiTraverse(argv[2], false, argc > 3 ? std::strtoull(argv[3], nullptr, 16) : 0);
  if (command.rfind("cell", 0) == 0 && argc >= 4) {
    const std::string kind = argv[2];
    if (kind == "gsm") return cells<GXGSMTile, KeyLatLonEntry_GSM>(command, kTileTypeGsm, argc, argv);
    if (kind == "lte") return cells<GXLTETile, KeyLatLonEntry_LTE>(command, kTileTypeLte, argc, argv);
    if (kind == "cdma") return cells<GXCDMATile, KeyLatLonEntry_CDMA>(command, kTileTypeCdma, argc, argv);
    // These numbers are tile types: they pass through make to the coarse tile's constructor and
    // select among the registered sets.
    const uint32_t coarse = kind == "coarse-gsm" ? 5 : kind == "coarse-cdma" ? 6 : 7;
    return cells<GXCoarseCellTile, KeyLatLonEntry_CoarseCell>(command, coarse, argc, argv);
  }
  if (command == "app" || command == "app-check") return app(argc, argv);
  if (command == "dem") return dem(argv[2]);
  return 2;
}
