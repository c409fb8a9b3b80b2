// BWSourceListDelegate: what a single-list screen tells the screen that
// shows its selection: a row chosen, the selected item changed in the
// library, editing switched.
#pragma once

#include <string>

#include "platform/ui/IndexPath.h"

class BWBasePodcastListViewController;

class BWSourceListDelegate {
 public:
  virtual ~BWSourceListDelegate() = default;
  virtual void sourceListDidSelectItemUuid(BWBasePodcastListViewController& list, const std::string& uuid,
                                           const plat::ui::IndexPath& path) = 0;
  virtual void sourceListDidUpdateSelectedItemUuid(BWBasePodcastListViewController& list, const std::string& uuid) = 0;
  virtual void sourceListDidChangeEditing(BWBasePodcastListViewController&, bool /*editing*/, bool /*animated*/) {}
};
