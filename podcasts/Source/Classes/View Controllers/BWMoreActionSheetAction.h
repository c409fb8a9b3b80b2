// BWMoreActionSheetAction: the "more" action of an action controller: always
// offered, it opens a sheet of the controller's available actions from the
// button it was used from. Its button is a touch-insets button showing the
// one shared "more" icon; on a TV its sheet is titled after the object:
// “episode” and a line feed and the podcast, or one of them, or a podcast's
// or a station's title.
#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>

#include "platform/image/Image.h"
#include "podcasts/Externals/DERIDore/RWActionSheetAction.h"

class BWMoreActionSheetAction : public RWActionSheetAction {
 public:
  // A new, initialised more action with its blocks set.
  static std::shared_ptr<BWMoreActionSheetAction> action();
  BWMoreActionSheetAction();

  // The "more" image centred on a 24 x 28 transparent canvas at the
  // device's scale, made once per process.
  static plat::image::ImageRef moreIcon();
  // The TV sheet's title for an action object (an episode, a podcast, a
  // station; none for anything else).
  static std::optional<std::string> titleForActionObject(const std::any& object);
  // The same from an episode's display title and its podcast's title.
  static std::optional<std::string> titleForEpisode(const std::string& episodeTitle, const std::string& podcastTitle);

 private:
  void setUpBlocks();
};
