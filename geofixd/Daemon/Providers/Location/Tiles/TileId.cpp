/*
 * Turns tile identifiers into text and back, moves them over the grid, orders invalid ones and
 * builds their server file names. Text is parsed strictly, and a failed read leaves the corner
 * unset, which isValid() then reports. The header's operator< comes here only when a side is
 * invalid, and getBinaryHash() swaps such a side for one shared object. The masked file name is
 * cut from the plain one, so the key must stay at its end.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/TileId.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <vector>

#include "geofixd/Shared/GXLogInterface.h"

namespace {

// The views point into the caller's characters, so the text must outlive the result. Runs of
// blanks give no empty words.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    size_t start = i;
    while (i < text.size() && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// The whole word must be a number that fits T: "4junk" fails on the leftover characters and
// "99999999999" on the int32_t range. On failure `out` keeps its old value.
template <class T>
bool parse(std::string_view word, T& out) {
  T value{};
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) return false;
  out = value;
  return true;
}

}  // namespace

TileId::TileId(uint32_t type) : tileType(type) {}

TileId::TileId(uint32_t type, int32_t x, int32_t y) : tileType(type), tileX(x), tileY(y) {}

TileId::TileId(const std::string& serialized) : tileType(GXTilesManager_Type::kTileTypeLast) {
  const auto parts = words(serialized);
  uint32_t type = 0;
  // The type is kept even when the rest fails: "1 2 3" gives type 1 with the corner still at -1,
  // hence invalid.
  if (parts.empty() || !parse(parts[0], type)) return;
  tileType = type;
  int32_t y = -1, x = -1;
  sec_key_t key = kNoKey;
  // Values go into locals first, so a bad key cannot leave a half-set corner. Words after the
  // fourth are ignored.
  if (parts.size() < 4 || !parse(parts[1], y) || !parse(parts[2], x) || !parse(parts[3], key)) return;
  tileY = y;
  tileX = x;
  secondaryKey = key;
}

void TileId::reset() {
  tileX = -1;
  tileY = -1;
  secondaryKey = kNoKey;
  path.clear();
}

void TileId::offsetByTiles(int32_t latitudeSteps, int32_t longitudeSteps, float tileHeight, float tileWidth) {
  // One step of a 0.05 degree tile adds 10000 * 0.05 = 500 units. Coordinates up to 2^24 are exact
  // as floats; nothing is wrapped or range-checked here.
  tileX = static_cast<int32_t>(static_cast<float>(longitudeSteps * 10000) * tileWidth + static_cast<float>(tileX));
  tileY = static_cast<int32_t>(static_cast<float>(latitudeSteps * 10000) * tileHeight + static_cast<float>(tileY));
}

bool TileId::offsetByTilesOnGlobe(int32_t latitudeSteps, int32_t longitudeSteps, float tileHeight, float tileWidth,
                                  int32_t* turns) {
  if (turns) *turns = 0;
  if (!isValid()) return false;
  offsetByTiles(latitudeSteps, longitudeSteps, tileHeight, tileWidth);
  // The move is already made, so after false the fields no longer name a tile to use.
  if (tileY < 0 || tileY >= kLatitudeUnits) return false;
  int32_t wraps = tileX / kLongitudeUnits;
  // Division cuts toward zero: -500 gives quotient 0 and remainder -500, so wraps becomes -1 and
  // tileX 3599500.
  if (tileX % kLongitudeUnits < 0) --wraps;
  tileX -= wraps * kLongitudeUnits;
  if (turns) *turns = wraps;
  return true;
}

bool TileId::hasValidHash() const {
  // The cast makes a negative coordinate huge, so one shift tests both ends of 0 to 2^24 - 1. The
  // type is not looked at.
  return (static_cast<uint32_t>(tileX) >> 24) == 0 && (static_cast<uint32_t>(tileY) >> 24) == 0;
}

// Compares the raw fields, so two invalid identifiers can be unequal here yet equivalent under
// operator<.
bool TileId::operator==(const TileId& other) const {
  return tileType == other.tileType && tileX == other.tileX && tileY == other.tileY &&
         secondaryKey == other.secondaryKey && path == other.path;
}

const TileId& TileId::getBinaryHash() const {
  static const TileId kInvalid(GXTilesManager_Type::kTileTypeLast);
  if (isValid()) return *this;
  GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0, "Invalid TileId",
                       [&](GX::Log::JSON::object_ostream& record) { record.write("tileId", *this); });
  return kInvalid;
}

bool TileId::lessByBinaryHash(const TileId& other) const {
  const TileId& a = getBinaryHash();
  const TileId& b = other.getBinaryHash();
  return orderedBefore(a, b);
}

std::string TileId::getServerFileName() const {
  if (!path.empty()) {
    std::string name = "/" + path;
    GXLOG("Generic", kGXLogStatus, "TmmFile, name, path, %s, servername, %s\n", path.c_str(), name.c_str());
    return name;
  }
  char text[96];
  // The folders are whole degrees, cut and not rounded: 899999 goes to folder 89.
  int n = std::snprintf(text, sizeof text, "/%d/%d/%07d_%07d", static_cast<int>(tileY / 10000.0),
                        static_cast<int>(tileX / 10000.0), tileY, tileX);
  if (hasKey() && n > 0 && static_cast<size_t>(n) < sizeof text)
    std::snprintf(text + n, sizeof text - n, "_%016" PRIX64, secondaryKey);
  return text;
}

std::string TileId::getLoggedServerFileName() const {
  std::string name = getServerFileName();
  // A grid name with a key ends in its 16 hexadecimal digits.
  constexpr size_t kKeyDigits = 16;
  // A name made from a path holds no key, so its tail must stay readable even when a key is set.
  if (hasKey() && path.empty() && name.size() > kKeyDigits)
    name.replace(name.size() - kKeyDigits, kKeyDigits, kKeyDigits, '*');
  return name;
}

std::string TileId::toString() const {
  std::ostringstream out;
  out << "TileId(type=" << tileType << ", typeStr=" << GXTilesManager_Type::tileTypeName(tileType);
  if (!path.empty()) {
    out << ", path=" << path;
  } else {
    char corner[80];
    std::snprintf(corner, sizeof corner, "(%.4f, %.4f)", getSouthwestLatitude(), getSouthwestLongitude());
    out << ", corner=" << corner << ", tileY=" << tileY << ", tileX=" << tileX;
  }
  out << ")";
  return out.str();
}

std::string TileId::serialize() const {
  // y comes before x, the order the string constructor reads. Unlike in toString(), the key is
  // written out in full.
  return std::to_string(tileType) + " " + std::to_string(tileY) + " " + std::to_string(tileX) + " " +
         std::to_string(secondaryKey);
}

void TileId::serializeJson(GX::Log::JSON::value_ostream& slot) const {
  GX::Log::JSON::object_ostream object = slot.object();
  object.write("x", tileX, "y", tileY);
  GX::Log::JSON::value_ostream type = object.member("type");
  GXJsonWriter::writeTileType(type, tileType);
}

bool TileId::isAcceptablePath(const std::string& path) {
  if (path.empty()) return false;
  size_t start = 0;
  // The bound includes path.size() so that "a/" gets one more round, whose empty segment refuses
  // it.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view segment(path.data() + start, end - start);
    if (segment.empty() || segment == "..") return false;
    for (char c : segment) {
      const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
      if (!ok) return false;
    }
    start = end + 1;
  }
  return true;
}
