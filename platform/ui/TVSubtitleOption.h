// plat::ui::TVSubtitleOption: one choice of the TV playback interface's
// subtitle menu: off, automatic, or one subtitle track of the item (as the
// playback object describes it; the engine's are plat::media::LegibleGroup
// options). Off and automatic may be made from a track too
// (the selection they stand for); two off or two automatic options are
// equal whatever track they were made from, two subtitle options when
// their tracks are.
#pragma once

#include <optional>
#include <string>

#include <cstdint>

namespace plat::ui {

class TVSubtitleOption {
 public:
  enum class Kind { kOff, kAutomatic, kSubtitle };
  struct Track {
    int64_t id = 0;
    std::string languageCode;
    std::string displayName;
    bool forcedOnly = false;
    bool sdh = false;
    bool operator==(const Track&) const = default;
  };

  static TVSubtitleOption off(std::optional<Track> track = std::nullopt);
  static TVSubtitleOption automatic(std::optional<Track> track = std::nullopt);
  static TVSubtitleOption subtitle(Track track);

  Kind kind() const { return kind_; }
  const std::optional<Track>& track() const { return track_; }
  // The track's language code; none for off and automatic without a track.
  std::optional<std::string> languageCode() const;
  // "Off", "Auto", or the track's display name.
  std::string displayName() const;
  bool operator==(const TVSubtitleOption& other) const {
    return kind_ == other.kind_ && (kind_ != Kind::kSubtitle || track_ == other.track_);
  }

 private:
  TVSubtitleOption(Kind kind, std::optional<Track> track) : kind_(kind), track_(std::move(track)) {}
  Kind kind_;
  std::optional<Track> track_;
};

}  // namespace plat::ui
