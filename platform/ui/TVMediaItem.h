// plat::ui::TVMediaItem: one entry of a TV play list as the TV playback
// interface reads it: its URL, traits and metadata by property key
// (TVMetadataKeys.h). The application supplies the items; the interface
// only reads them (a setter may ignore what it is given). Main thread
// unless an item says otherwise.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/TVImageProxy.h"
#include "platform/value/Value.h"

namespace plat::ui {

class TVMediaItem {
 public:
  // What a property answers: a value (string, boolean, number, date), an
  // image proxy, or neither ("none").
  struct Metadata {
    ValueRef value;
    std::shared_ptr<TVImageProxy> image;
    bool none() const { return !value && !image; }
  };
  enum class Trait { kIsStreaming, kIsLive, kHasVideo };

  virtual ~TVMediaItem() = default;
  virtual std::string mediaItemURL() const = 0;
  virtual bool isEqualToMediaItem(const TVMediaItem& other) const = 0;
  virtual bool hasTrait(Trait trait) const = 0;
  virtual Metadata mediaItemMetadataForProperty(const std::string& property) const = 0;
  virtual void setMediaItemMetadata(const Metadata& value, const std::string& property) = 0;
  virtual void removeMediaItemMetadataForProperty(const std::string& property) = 0;
  virtual void performMediaItemMetadataTransactionWithBlock(const std::function<void()>& block) = 0;
  // Reporting extension: the interface's suggestion of where to resume.
  virtual void updateBookmarkWithSuggestedTime(double suggested, double elapsed, double duration, bool ending) = 0;
};

using TVMediaItemRef = std::shared_ptr<TVMediaItem>;

}  // namespace plat::ui
