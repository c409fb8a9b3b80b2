// plat::ui::TVSubtitleOption: one choice of the TV playback interface's
// subtitle menu: off, automatic, or one subtitle track of the item (a
// legible group option). Off and automatic may be made from a track too
// (the selection they stand for); two off or two automatic options are
// equal whatever track they were made from, two subtitle options when
// their tracks are.
#pragma once

#include <optional>
#include <string>

#include "platform/media/LegibleGroup.h"

namespace plat::ui {

class TVSubtitleOption {
 public:
  enum class Kind { kOff, kAutomatic, kSubtitle };

  static TVSubtitleOption off(std::optional<media::LegibleGroup::Option> track = std::nullopt);
  static TVSubtitleOption automatic(std::optional<media::LegibleGroup::Option> track = std::nullopt);
  static TVSubtitleOption subtitle(media::LegibleGroup::Option track);

  Kind kind() const { return kind_; }
  const std::optional<media::LegibleGroup::Option>& track() const { return track_; }
  // The track's language code; none for off and automatic without a track.
  std::optional<std::string> languageCode() const;
  // "Off", "Auto", or the track's display name.
  std::string displayName() const;
  bool operator==(const TVSubtitleOption& other) const {
    return kind_ == other.kind_ && (kind_ != Kind::kSubtitle || track_ == other.track_);
  }

 private:
  TVSubtitleOption(Kind kind, std::optional<media::LegibleGroup::Option> track) : kind_(kind), track_(std::move(track)) {}
  Kind kind_;
  std::optional<media::LegibleGroup::Option> track_;
};

}  // namespace plat::ui
