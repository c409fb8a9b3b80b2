// BWMLPlaylist: the values the application needs of one playlist or
// playlist folder of the device's media library, read once when the wrapper
// is made, with the folder's children added afterwards. isEmpty() is worked
// out at its first call and then kept, even when children are added later.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/Value.h"

namespace plat::medialibrary {
class MediaPlaylist;
}

class BWMLPlaylist {
 public:
  static std::shared_ptr<BWMLPlaylist> playlistWithLibraryPlaylist(
      const std::shared_ptr<plat::medialibrary::MediaPlaylist>& playlist);

  void addChild(std::shared_ptr<BWMLPlaylist> child);
  // Never for a plain playlist; a folder when every child is empty (none: empty).
  bool isEmpty();
  // "[<persistent id>] <name> <folder flag as a number>".
  std::string description() const;

  std::shared_ptr<plat::medialibrary::MediaPlaylist> playlist() const;
  void setPlaylist(std::shared_ptr<plat::medialibrary::MediaPlaylist> playlist);

  std::optional<std::vector<std::shared_ptr<BWMLPlaylist>>> children;
  bool cachedEmpty = false;
  bool empty = false;
  bool isFolder = false;
  bool isSavant = false;
  bool isOnTheGo = false;
  bool isSmart = false;
  bool isHidden = false;
  std::optional<std::string> name;
  plat::ValueRef mediaLibraryId;
  plat::ValueRef parentMediaLibraryId;

 private:
  mutable std::mutex playlistMutex_;
  std::shared_ptr<plat::medialibrary::MediaPlaylist> playlist_;
};
