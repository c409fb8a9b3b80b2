#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreNode.h"

#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/plist/Plist.h"
#include "platform/urlsession/URLSessionTask.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

namespace {

std::mutex& registryMutex() {
  static std::mutex& m = *new std::mutex;
  return m;
}

std::set<std::string>& newerKeys() {
  static auto& keys = *new std::set<std::string>;
  return keys;
}

// "a" or "an" before a kind's name in a record.
const char* article(plat::Kind kind) {
  return kind == plat::Kind::Array || kind == plat::Kind::Error || kind == plat::Kind::Object ? "an" : "a";
}

}  // namespace

plat::ValueRef RWKeyValueStoreNode::objectValue() const {
  // An envelope that does not read is skipped; its record names the key (redacted: a key may hold a feed's
  // address and its login), never the bytes.
  auto refuse = [this](const char* why) -> plat::ValueRef {
    RW_LOG("[Ledgerly] ERROR: the value of key %@ (%lu bytes) %@; it is skipped",
           plat::URLSessionTask::redactedURL(key), static_cast<unsigned long>(value.size()), why);
    return nullptr;
  };
  if (value.empty()) return nullptr;
  auto root = plat::plist::decode(value.data(), value.size());
  if (!root || !root->is(plat::Kind::Dictionary)) return refuse("is not a property-list dictionary");
  auto revisionValue = root->entry("DataVersion");
  // Read as an integer whatever its kind: a newer client may write "3".
  int64_t revision = 0;
  if (revisionValue && revisionValue->is(plat::Kind::Number)) revisionValue->numberAs(revision);
  if (revisionValue && revisionValue->is(plat::Kind::String))
    revision = std::strtoll(revisionValue->str().c_str(), nullptr, 10);
  if (revision > kCurrentRevision) {
    setServerRevisionNewerThanClient(key);
    return nullptr;
  }
  if (!revisionValue) return refuse("has no DataVersion");
  std::string payloadKey;
  if (revisionValue->is(plat::Kind::Number)) {
    payloadKey = std::to_string(revision);
  } else if (revisionValue->is(plat::Kind::String)) {
    payloadKey = revisionValue->str();
  } else {
    return refuse("has a DataVersion that is neither a number nor a text");
  }
  return root->entry(payloadKey);
}

void RWKeyValueStoreNode::setObjectValue(const plat::ValueRef& object) {
  const int32_t revision = wrapperRevision == 0 ? kFirstRevision : kCurrentRevision;
  auto dict = plat::Value::dictionary();
  dict->setEntry("DataVersion", plat::Value::int32(revision));
  if (object) dict->setEntry(std::to_string(revision), object);
  std::vector<uint8_t> out;
  if (plat::plist::encode(*dict, plat::plist::Format::Xml, out)) value = std::move(out);
}

plat::ValueRef RWKeyValueStoreNode::objectValueMatching(plat::Kind kind) const {
  auto object = objectValue();
  if (!object || object->is(kind)) return object;
  // Its reader drops it and keeps the reply's version, so the value would not come again: recorded like an
  // envelope that does not read.
  RW_LOG("[Ledgerly] ERROR: the value of key %@ (%lu bytes) holds %@ %@, not %@ %@; it is skipped",
         plat::URLSessionTask::redactedURL(key), static_cast<unsigned long>(value.size()),
         article(object->kind()), plat::kindName(object->kind()), article(kind), plat::kindName(kind));
  return nullptr;
}

void RWKeyValueStoreNode::setServerRevisionNewerThanClient(const std::string& key) {
  std::lock_guard lock(registryMutex());
  newerKeys().insert(key);
}

bool RWKeyValueStoreNode::isServerRevisionNewerThanClient(const std::string& key) {
  std::lock_guard lock(registryMutex());
  return newerKeys().count(key) > 0;
}

std::optional<std::string> RWKeyValueStoreNode::keyWithPrefix(const std::string& prefix,
                                                              const std::optional<std::string>& assetID) {
  std::string key = prefix + assetID.value_or("");
  if (isServerRevisionNewerThanClient(key)) return std::nullopt;
  return key;
}

std::optional<std::vector<std::string>> RWKeyValueStoreNode::keysWithPrefix(const std::string& prefix,
                                                                            const std::vector<std::string>& assetIDs) {
  if (assetIDs.empty()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& id : assetIDs)
    if (auto key = keyWithPrefix(prefix, id)) out.push_back(*key);
  return out;
}

std::string RWKeyValueStoreNode::assetIDForKey(const std::string& key, const std::string& prefix) {
  return key.size() > prefix.size() ? key.substr(prefix.size()) : std::string();
}
