// QZUniversalPlaybackPositionMediaItem: an item of the playback-position data
// source, handing out its values by property name (the names of
// RWUniversalPlaybackPositionMetadata). The block hears each asked property
// with its value, or nullptr when the item has none; setting `stop` ends the
// enumeration.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "platform/value/Value.h"

class QZUniversalPlaybackPositionMediaItem {
 public:
  using Block = std::function<void(const std::string& property, const plat::ValueRef& value, bool& stop)>;
  virtual ~QZUniversalPlaybackPositionMediaItem() = default;
  virtual void enumerateValuesForProperties(const std::set<std::string>& properties, const Block& block) const = 0;
};
