/*
 * Reads a property list from a file or from memory and gives out its string values; load() does
 * the file work and leaves all checks of the content to parse().
 */
#include "platform/store/URLBag.h"

#include <vector>

#include "platform/files/Files.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"

namespace plat {

StatusOr<URLBag> URLBag::load(const std::string& given) {
  const std::string path = given.empty() ? paths::map(kBagPath) : given;
  auto bytes = files::readChecked(path, files::Trust::kAny, kMaxBytes);
  if (!bytes.ok()) return bytes.status().withContext("URL bag");
  auto bag = parse(bytes->data(), bytes->size());
  if (!bag.ok()) return bag.status().withContext("URL bag " + path);
  return bag;
}

StatusOr<URLBag> URLBag::parse(const uint8_t* bytes, size_t length) {
  // parse() can be called without load(), so it applies the limit itself: 262144 bytes pass,
  // 262145 are refused.
  if (length > kMaxBytes) return outOfRangeError("larger than " + std::to_string(kMaxBytes) + " bytes");
  plist::Error error;
  ValueRef root = plist::decode(bytes, length, &error);
  if (!root) return invalidArgumentError("not a property list: " + error.description);
  if (!root->is(Kind::Dictionary)) return invalidArgumentError("not a dictionary");
  return URLBag(std::move(root));
}

std::optional<std::string> URLBag::string(const std::string& key) const {
  ValueRef v = dictionary_->entry(key);
  // A number or a nested dictionary under the key gives nullopt, just like a missing key.
  if (!v || !v->is(Kind::String)) return std::nullopt;
  return v->str();
}

}  // namespace plat
