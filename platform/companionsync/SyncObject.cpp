/*
 * Converts between a sync object and its binary property list. In memory the identifier has its
 * own field; encode() adds it to the dictionary and decode() takes it out again. decode() checks
 * the input step by step and returns an error at the first mismatch.
 */
#include "platform/companionsync/SyncObject.h"

#include <utility>

#include "platform/plist/Plist.h"

namespace plat::companionsync {

// Null or a value of another kind becomes an empty dictionary, so the methods can use properties
// without a test.
SyncObject::SyncObject(std::string identifierIn, plat::ValueRef propertiesIn)
    : identifier(std::move(identifierIn)),
      properties(propertiesIn && propertiesIn->is(plat::Kind::Dictionary) ? std::move(propertiesIn)
                                                                           : plat::Value::dictionary()) {}

SyncObject::Bytes SyncObject::encode() const {
  // Works on a copy to keep the identifier entry out of the object's own properties.
  plat::ValueRef dictionary = properties->deepCopy();
  dictionary->setEntry(kIdentifierKey, plat::Value::string(identifier));
  Bytes out;
  plat::plist::encode(*dictionary, plat::plist::Format::Binary, out);
  return out;
}

plat::StatusOr<SyncObject> SyncObject::decode(const Bytes& bytes) {
  plat::plist::Error error;
  plat::ValueRef root = plat::plist::decode(bytes.data(), bytes.size(), &error);
  if (!root) return plat::invalidArgumentError("sync object is not a property list: " + error.description);
  if (!root->is(plat::Kind::Dictionary)) return plat::invalidArgumentError("sync object is not a dictionary");
  plat::ValueRef id = root->entry(kIdentifierKey);
  if (!id || !id->is(plat::Kind::String)) return plat::invalidArgumentError("sync object has no string identifier");
  std::string identifier = id->str();
  root = root->copy();
  // Left in, the entry would show up through property() and be counted among the properties.
  root->removeEntry(kIdentifierKey);
  return SyncObject(std::move(identifier), std::move(root));
}

plat::ValueRef SyncObject::property(const std::string& key) const { return properties->entry(key); }

std::string SyncObject::description() const {
  std::string out = "{" + identifier;
  for (const auto& entry : properties->entries()) out += ", " + entry.first;
  return out + "}";
}

}  // namespace plat::companionsync
