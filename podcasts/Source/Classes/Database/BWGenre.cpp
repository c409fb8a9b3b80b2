/*
 * Converts a genre tree to and from a keyed object archive. Writing goes from encode, which
 * recurses through the children, to archivedData; reading goes from genreWithArchivedData through
 * decode to decodeNode, which rejects the whole tree at the first bad node. The size limits apply
 * on reading only.
 */
#include "podcasts/Source/Classes/Database/BWGenre.h"

#include <cstdio>

#include "platform/plist/ObjectArchive.h"
#include "platform/text/Format.h"

using plat::Kind;
using plat::Value;
using plat::ValueRef;

ValueRef BWGenre::encode() const {
  auto out = Value::dictionary();
  out->setEntry(plat::plist::kArchiveClassKey, Value::string(kClassName));
  // Absent fields are left out rather than written empty, so absent and empty stay distinct after
  // a round trip; an empty children list likewise comes back as an empty list.
  if (name) out->setEntry("name", Value::string(*name));
  if (identifier) out->setEntry("identifier", Value::string(*identifier));
  if (children) {
    auto list = Value::array();
    for (const auto& child : *children) list->append(child.encode());
    out->setEntry("children", list);
  }
  return out;
}

namespace {

std::optional<BWGenre> decodeNode(const Value& v, size_t depth, size_t& nodes) {
  // The root has depth 0, so 33 levels pass. The counter is shared by the whole recursion, not
  // kept per branch: node 10000 is accepted and node 10001 fails the decode.
  if (!v.is(Kind::Dictionary) || depth > BWGenre::kMaxDepth || ++nodes > BWGenre::kMaxNodes) return std::nullopt;
  BWGenre g;
  // Returns false only for an entry of the wrong kind; a missing one is fine and leaves the field
  // unset.
  auto text = [&](const char* key, std::optional<std::string>& out) {
    ValueRef e = v.entry(key);
    if (!e) return true;
    if (!e->is(Kind::String)) return false;
    out = e->str();
    return true;
  };
  // A missing class entry is accepted, a different class is not.
  if (ValueRef cls = v.entry(plat::plist::kArchiveClassKey); cls && (!cls->is(Kind::String) || cls->str() != BWGenre::kClassName))
    return std::nullopt;
  if (!text("name", g.name) || !text("identifier", g.identifier)) return std::nullopt;
  if (ValueRef list = v.entry("children")) {
    if (!list->is(Kind::Array)) return std::nullopt;
    auto children = std::make_shared<std::vector<BWGenre>>();
    for (const auto& child : list->elements()) {
      auto c = decodeNode(*child, depth + 1, nodes);
      if (!c) return std::nullopt;
      children->push_back(std::move(*c));
    }
    g.children = std::move(children);
  }
  return g;
}

}  // namespace

std::optional<BWGenre> BWGenre::decode(const Value& archive) {
  size_t nodes = 0;
  return decodeNode(archive, 0, nodes);
}

std::vector<uint8_t> BWGenre::archivedData() const {
  std::vector<uint8_t> bytes;
  // Cleared so that a failed encoding never hands back partial bytes.
  if (!plat::plist::encodeObjectArchive(*encode(), plat::plist::Format::Binary, bytes)) bytes.clear();
  return bytes;
}

std::optional<BWGenre> BWGenre::genreWithArchivedData(const std::vector<uint8_t>& bytes) {
  ValueRef root = plat::plist::decodeObjectArchive(bytes.data(), bytes.size(), {kClassName});
  if (!root) return std::nullopt;
  return decode(*root);
}

std::string BWGenre::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return plat::text::format("<%@> %@ %@", address, name.value_or("(null)"), identifier.value_or("(null)"));
}
