/*
 * Holds metadata by podcast uuid in one process-wide dictionary, read from its file on first use.
 * Changes stay in memory until saveSubscriptionMetadata writes them, so a reset before that loses
 * them. Each public method takes the lock before it touches the dictionary.
 */
#include "podcasts/Source/Classes/Networking/BWBaseFeedManager.h"

#include <mutex>

#include "platform/files/Files.h"
#include "platform/plist/Plist.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/BWConstants.h"

namespace {

std::mutex& lock() {
  // Never destroyed, so it stays usable while other static objects are torn down at exit.
  static auto* m = new std::mutex;
  return *m;
}

plat::ValueRef& dictionary() {
  static auto* d = new plat::ValueRef;
  return *d;
}

std::string metadataPath() {
  auto caches = BWConstants::cachesDirectory();
  // An empty result means there is no caches folder. The name is appended as it is, so the folder
  // must end with its separator.
  return caches ? *caches + BWBaseFeedManager::kMetadataFileName : std::string();
}

// Under the lock.
plat::ValueRef& loaded() {
  plat::ValueRef& d = dictionary();
  // Null means not loaded yet; an empty dictionary counts as loaded.
  if (d) return d;
  std::string path = metadataPath();
  plat::ValueRef stored = path.empty() ? nullptr : plat::plist::readFile(path);
  // Anything but a stored dictionary starts an empty one, which is then kept without trying the
  // file again until a reset.
  d = stored && stored->is(plat::Kind::Dictionary) ? stored->deepCopy() : plat::Value::dictionary();
  return d;
}

}  // namespace

void BWBaseFeedManager::removeMetadataForPodcastUuid(const std::string& uuid) {
  if (uuid.empty()) return;
  std::lock_guard<std::mutex> g(lock());
  loaded()->removeEntry(uuid);
}

void BWBaseFeedManager::setMetadataForPodcastUuid(const std::string& uuid, plat::ValueRef metadata) {
  if (uuid.empty()) return;
  std::lock_guard<std::mutex> g(lock());
  // Null metadata removes the entry.
  if (metadata) loaded()->setEntry(uuid, std::move(metadata));
  else loaded()->removeEntry(uuid);
}

plat::ValueRef BWBaseFeedManager::metadataForPodcastUuid(const std::string& uuid) {
  std::lock_guard<std::mutex> g(lock());
  return loaded()->entry(uuid);
}

void BWBaseFeedManager::saveSubscriptionMetadata() {
  std::lock_guard<std::mutex> g(lock());
  std::string path = metadataPath();
  std::vector<uint8_t> bytes;
  // If nothing is in memory yet, loaded() reads the file first, so an early save writes the stored
  // entries back and not an empty dictionary.
  if (path.empty() || !plat::plist::encode(*loaded(), plat::plist::Format::Binary, bytes)) {
    RW_LOG("Failed to write the subscription metadata");
    return;
  }
  plat::Status s = plat::files::writeAtomically(path, bytes.data(), bytes.size(), 0644);
  if (!s.ok()) RW_LOG("Failed to write the subscription metadata: %@", s.message());
}

void BWBaseFeedManager::resetForTesting() {
  std::lock_guard<std::mutex> g(lock());
  dictionary() = nullptr;
}
