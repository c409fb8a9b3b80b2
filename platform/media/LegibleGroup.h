// LegibleGroup: the subtitle tracks of a player's current item as one
// group of selection options, the legible group a subtitle menu offers.
//
// An option stands for one subtitle track: its language code (the
// container's, "eng"), a display name (the track's title, else the code),
// whether it holds only forced subtitles (the track's forced flag) and
// whether it describes sound for the hard of hearing: mpv 0.35 has no such
// flag, so it is read from the title ("SDH", "CC", "hearing impaired").
// The group reads the player at each call (no copy is kept), so it follows
// the item the player holds; without a ready item it has no options.
//
//   plat::media::LegibleGroup group(player);
//   auto sorted = plat::media::LegibleGroup::sortedOptions(group.options(), /*preferSDH=*/false);
//   group.select(sorted.front());
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/Player.h"

namespace plat::media {

class LegibleGroup {
 public:
  struct Option {
    int64_t trackId = 0;
    std::string languageCode;
    std::string displayName;
    bool forcedOnly = false;
    bool sdh = false;
    bool operator==(const Option&) const = default;
  };

  explicit LegibleGroup(std::shared_ptr<Player> player);

  static Option optionFromTrack(const Player::SubtitleTrack& track);
  // By language code, main-program tracks before forced-only ones, then SDH
  // tracks first when preferSDH and last otherwise; stable.
  static std::vector<Option> sortedOptions(std::vector<Option> options, bool preferSDH);

  // In the item's order.
  std::vector<Option> options() const;
  std::optional<Option> selectedOption() const;
  // None selects no subtitles.
  Status select(const std::optional<Option>& option);
  // With the player's criteria: the first option (in the item's order) of
  // the first of their languages that has one, forced-only ones skipped
  // when they ask for the main program; no such option, or no criteria:
  // the core's own choice.
  Status selectAutomatically();

 private:
  std::shared_ptr<Player> player_;
};

}  // namespace plat::media
