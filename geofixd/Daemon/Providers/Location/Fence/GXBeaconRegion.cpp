/*
 * Decodes a beacon region from archive bytes that a peer supplies, checking each field before it
 * is stored. fromArchive unpacks the root dictionary, then uses isUuidText for the UUID and
 * readPart for the two optional numbers.
 */
#include "geofixd/Daemon/Providers/Location/Fence/GXBeaconRegion.h"

#include <cctype>

#include "platform/ipc/KeyedArchive.h"

namespace {

// An absent key is a success that leaves `out` empty, so the caller can tell a missing major from
// a major of 0.
plat::Status readPart(const plat::Value& object, const char* key, std::optional<uint16_t>& out) {
  plat::ValueRef value = object.entry(key);
  if (!value) return plat::Status::okStatus();
  int64_t n = -1;
  if (!value->is(plat::Kind::Number) || value->isFloat() || !value->numberAs(n))
    return plat::invalidArgumentError(std::string(key) + " is not an integer");
  // This has to come before the cast, which would wrap 65536 to 0 and accept it as a real value.
  if (n < 0 || n > 65535) return plat::invalidArgumentError(std::string(key) + " is out of range");
  out = static_cast<uint16_t>(n);
  return plat::Status::okStatus();
}

}  // namespace

bool GXBeaconRegion::isUuidText(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // The cast matters because isxdigit is undefined for negative values, which bytes above 127
    // give where char is signed.
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::string GXBeaconRegion::description() const {
  std::string out = "GXBeaconRegion " + identifier + " " + proximityUUID;
  if (major) out += " major " + std::to_string(*major);
  if (minor) out += " minor " + std::to_string(*minor);
  return out;
}

plat::StatusOr<std::optional<GXBeaconRegion>> GXBeaconRegion::fromArchive(const uint8_t* bytes, size_t length) {
  auto root = plat::ipc::unarchive(bytes, length, {"GXBeaconRegion"});
  if (!root.ok()) return root.status();
  const plat::Value& object = **root;
  if (!object.is(plat::Kind::Dictionary)) return plat::invalidArgumentError("the archive is no dictionary");
  // Tested before the class key, since an empty dictionary has none and would otherwise be
  // reported as an error.
  if (object.entries().empty()) return std::optional<GXBeaconRegion>();
  plat::ValueRef cls = object.entry(plat::ipc::kArchiveClassKey);
  if (!cls) return plat::invalidArgumentError("the archive holds no object");
  GXBeaconRegion region;
  plat::ValueRef identifier = object.entry("identifier");
  plat::ValueRef uuid = object.entry("proximityUUID");
  if (!identifier || !identifier->is(plat::Kind::String)) return plat::invalidArgumentError("no identifier");
  if (!uuid || !uuid->is(plat::Kind::String) || !isUuidText(uuid->str()))
    return plat::invalidArgumentError("no proximity UUID");
  region.identifier = identifier->str();
  region.proximityUUID = uuid->str();
  if (plat::Status s = readPart(object, "major", region.major); !s.ok()) return s;
  if (plat::Status s = readPart(object, "minor", region.minor); !s.ok()) return s;
  // A minor subdivides a major, so it has no meaning alone.
  if (region.minor && !region.major) return plat::invalidArgumentError("a minor without a major");
  return std::optional<GXBeaconRegion>(std::move(region));
}
