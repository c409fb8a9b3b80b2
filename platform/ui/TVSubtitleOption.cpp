/*
 * Builds the three kinds of subtitle option and derives the language code and menu text from kind
 * and track.
 */
#include "platform/ui/TVSubtitleOption.h"

namespace plat::ui {

TVSubtitleOption TVSubtitleOption::off(std::optional<Track> track) {
  return TVSubtitleOption(Kind::kOff, std::move(track));
}

TVSubtitleOption TVSubtitleOption::automatic(std::optional<Track> track) {
  return TVSubtitleOption(Kind::kAutomatic, std::move(track));
}

TVSubtitleOption TVSubtitleOption::subtitle(Track track) {
  return TVSubtitleOption(Kind::kSubtitle, std::move(track));
}

std::optional<std::string> TVSubtitleOption::languageCode() const {
  // A track with an empty code counts as having none.
  if (!track_ || track_->languageCode.empty()) return std::nullopt;
  return track_->languageCode;
}

std::string TVSubtitleOption::displayName() const {
  switch (kind_) {
    // Off and automatic ignore their track here: an automatic option made from an English track
    // still reads "Auto".
    case Kind::kOff: return "Off";
    case Kind::kAutomatic: return "Auto";
    case Kind::kSubtitle: break;
  }
  return track_ ? track_->displayName : std::string();
}

}  // namespace plat::ui
