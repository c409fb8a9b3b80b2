/*
 * Presents a player's subtitle tracks as selection options and passes choices back to the player
 * by track id. options() and selectedOption() convert the player's current tracks on each call
 * through optionFromTrack. selectAutomatically() matches those options against the player's
 * criteria and leaves the choice to the player when nothing fits.
 */
#include "platform/media/LegibleGroup.h"

#include <algorithm>
#include <cctype>

namespace plat::media {

namespace {

bool titleMarksSDH(const std::string& title) {
  std::string lower(title);
  // The unsigned char parameter matters: tolower is undefined for negative values, which bytes of
  // a non-ASCII title can be.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  auto word = [&](const std::string& w) {
    for (size_t at = lower.find(w); at != std::string::npos; at = lower.find(w, at + 1)) {
      // Only whole words count: "English SDH" matches, while the "cc" in "Accent" has letters on
      // both sides. After a rejected hit the search goes on one character later.
      bool before = at == 0 || !std::isalnum(static_cast<unsigned char>(lower[at - 1]));
      size_t end = at + w.size();
      bool after = end == lower.size() || !std::isalnum(static_cast<unsigned char>(lower[end]));
      if (before && after) return true;
    }
    return false;
  };
  return word("sdh") || word("cc") || lower.find("hearing impaired") != std::string::npos;
}

}  // namespace

LegibleGroup::LegibleGroup(std::shared_ptr<Player> player) : player_(std::move(player)) {}

LegibleGroup::Option LegibleGroup::optionFromTrack(const Player::SubtitleTrack& track) {
  Option o;
  o.trackId = track.id;
  o.languageCode = track.language;
  o.displayName = !track.title.empty() ? track.title : track.language;
  o.forcedOnly = track.forced;
  o.sdh = titleMarksSDH(track.title);
  return o;
}

std::vector<LegibleGroup::Option> LegibleGroup::sortedOptions(std::vector<Option> options, bool preferSDH) {
  std::stable_sort(options.begin(), options.end(), [preferSDH](const Option& a, const Option& b) {
    if (a.languageCode != b.languageCode) return a.languageCode < b.languageCode;
    if (a.forcedOnly != b.forcedOnly) return !a.forcedOnly;
    // Reached only for tracks equal in language and forced state, so preferSDH never lifts a
    // forced-only track above a main one.
    if (a.sdh != b.sdh) return preferSDH ? a.sdh : !a.sdh;
    return false;
  });
  return options;
}

std::vector<LegibleGroup::Option> LegibleGroup::options() const {
  std::vector<Option> out;
  if (!player_ || player_->status() != Player::ItemStatus::kReadyToPlay) return out;
  for (const auto& t : player_->subtitleTracks()) out.push_back(optionFromTrack(t));
  return out;
}

std::optional<LegibleGroup::Option> LegibleGroup::selectedOption() const {
  if (!player_ || player_->status() != Player::ItemStatus::kReadyToPlay) return std::nullopt;
  for (const auto& t : player_->subtitleTracks())
    if (t.selected) return optionFromTrack(t);
  return std::nullopt;
}

Status LegibleGroup::select(const std::optional<Option>& option) {
  if (!player_) return failedPreconditionError("no player");
  // Id 0 stands for no subtitles. It is also the default trackId, so an Option left unfilled turns
  // subtitles off too.
  return player_->selectSubtitleTrack(option ? option->trackId : 0);
}

Status LegibleGroup::selectAutomatically() {
  if (!player_) return failedPreconditionError("no player");
  if (auto criteria = player_->subtitleCriteria()) {
    // Empty while the item is not ready, in which case the loops find nothing and the player
    // chooses.
    auto all = options();
    // The order of languages outranks the order of tracks, hence the outer loop.
    for (const auto& language : criteria->languages)
      for (const auto& o : all)
        if (o.languageCode == language && !(criteria->mainProgramOnly && o.forcedOnly)) return select(o);
  }
  return player_->selectSubtitleTrackAutomatically();
}

}  // namespace plat::media
