// plat::ui::TVAudioVideoSettings: the device's shared audio and video
// settings that the TV playback interface reads: how subtitles show
// ("subtitleDisplayType": 0 off, 1 automatic, 2 always on), the preferred
// subtitle language ("preferredSubtitleLanguageCode") and whether SDH
// tracks come before regular ones ("preferSDHOverRegularSubtitles").
//
// They live in the preferences domain "com.zarvo.tv.avsettings" of the
// user "mobile" (a domain of ours; every program of the device shares it).
// Observers of a key path hear a change after it was made, by this process
// (on the thread that made it) or by another one (on the main thread, as
// plat::prefs tells it); a change that leaves a value as it was is not
// told. Thread-safe.
//
//   auto token = TVAudioVideoSettings::shared().addObserver("subtitleDisplayType", [] { ... });
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/value/Value.h"

namespace plat::ui {

class TVAudioVideoSettings {
 public:
  static constexpr const char* kDomain = "com.zarvo.tv.avsettings";
  static constexpr const char* kUser = "mobile";
  static constexpr const char* kSubtitleDisplayType = "subtitleDisplayType";
  static constexpr const char* kPreferredSubtitleLanguageCode = "preferredSubtitleLanguageCode";
  static constexpr const char* kPreferSDHOverRegularSubtitles = "preferSDHOverRegularSubtitles";
  enum SubtitleDisplayType : int64_t { kOff = 0, kAutomatic = 1, kAlwaysOn = 2 };

  static TVAudioVideoSettings& shared();

  int64_t subtitleDisplayType() const;
  void setSubtitleDisplayType(int64_t type);
  std::optional<std::string> preferredSubtitleLanguageCode() const;
  void setPreferredSubtitleLanguageCode(std::optional<std::string> code);
  bool preferSDHOverRegularSubtitles() const;
  void setPreferSDHOverRegularSubtitles(bool prefer);

  using Observer = std::function<void()>;
  uint64_t addObserver(const std::string& keyPath, Observer observer);
  void removeObserver(uint64_t token);

 private:
  TVAudioVideoSettings();
  void set(const char* key, ValueRef value);
  // Tells the observers of the keys whose values differ from those last seen.
  void domainChanged();

  mutable std::mutex mutex_;
  std::map<std::string, ValueRef> seen_;
  struct Entry {
    std::string keyPath;
    Observer observer;
  };
  std::map<uint64_t, Entry> observers_;
  uint64_t next_ = 1;
  uint64_t prefsObserver_ = 0;
};

}  // namespace plat::ui
