/*
 * Copies a library playlist's properties into a wrapper and works out whether a folder tree holds
 * any plain playlist. The caller builds the tree with addChild and must finish it before the first
 * isEmpty(), which asks the children in turn and keeps each answer.
 */
#include "podcasts/Source/Classes/Support/BWMLPlaylist.h"

#include "platform/medialibrary/MediaLibrary.h"
#include "platform/text/Format.h"

using plat::medialibrary::MediaPlaylist;

std::shared_ptr<BWMLPlaylist> BWMLPlaylist::playlistWithLibraryPlaylist(const std::shared_ptr<MediaPlaylist>& playlist) {
  auto w = std::make_shared<BWMLPlaylist>();
  // No playlist gives a wrapper with default fields, not null.
  if (!playlist) return w;
  playlist->enumerateValuesForProperties(
      {MediaPlaylist::kName, MediaPlaylist::kPersistentID, MediaPlaylist::kParentPersistentID, MediaPlaylist::kIsFolder,
       MediaPlaylist::kAttributes, MediaPlaylist::kIsHidden},
      [&](const std::string& p, const plat::ValueRef& v) {
        if (p == MediaPlaylist::kName) {
          if (v->is(plat::Kind::String)) w->name = v->str();
        } else if (p == MediaPlaylist::kPersistentID) {
          w->mediaLibraryId = v;
        } else if (p == MediaPlaylist::kParentPersistentID) {
          w->parentMediaLibraryId = v;
        } else if (p == MediaPlaylist::kIsFolder || p == MediaPlaylist::kIsHidden) {
          (p == MediaPlaylist::kIsFolder ? w->isFolder : w->isHidden) = MediaPlaylist::isOn(v);
        } else if (p == MediaPlaylist::kAttributes) {
          int64_t bits = 0;
          v->numberAs(bits);
          // The attributes are a bit set: 5 is 1 + 4, so on-the-go and savant are set and smart is
          // not.
          w->isOnTheGo = bits & 1;
          w->isSmart = bits & 2;
          w->isSavant = bits & 4;
        }
      });
  w->setPlaylist(playlist);
  return w;
}

void BWMLPlaylist::addChild(std::shared_ptr<BWMLPlaylist> child) {
  if (!children) children.emplace();
  children->push_back(std::move(child));
}

bool BWMLPlaylist::isEmpty() {
  if (cachedEmpty) return empty;
  bool result = false;
  if (isFolder) {
    result = true;
    if (children)
      for (const auto& child : *children)
        if (child && !child->isEmpty()) {
          // One child with content settles it; the children after it are not asked, so this call
          // caches no answer for them.
          result = false;
          break;
        }
  }
  empty = result;
  cachedEmpty = true;
  return empty;
}

std::string BWMLPlaylist::description() const {
  using plat::text::Argument;
  return plat::text::format("[%@] %@ %@", mediaLibraryId, name ? Argument(*name) : Argument(nullptr),
                            plat::Value::int64(isFolder ? 1 : 0));
}

std::shared_ptr<MediaPlaylist> BWMLPlaylist::playlist() const {
  // The lock covers only the pointer, and the caller gets its own share, which stays valid after
  // setPlaylist replaces it.
  std::lock_guard<std::mutex> lock(playlistMutex_);
  return playlist_;
}

void BWMLPlaylist::setPlaylist(std::shared_ptr<MediaPlaylist> playlist) {
  std::lock_guard<std::mutex> lock(playlistMutex_);
  playlist_ = std::move(playlist);
}
