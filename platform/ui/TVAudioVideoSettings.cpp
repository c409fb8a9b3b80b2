/*
 * Keeps three settings in the preferences store and tells observers when one really changes.
 * Getters read the store each time; seen_ serves only to detect changes. A setter writes through
 * set(), and the store's observer then runs domainChanged(), which compares each key with seen_
 * and calls the matching observers. mutex_ guards seen_, the observer table and the token counter.
 */
#include "platform/ui/TVAudioVideoSettings.h"

#include <vector>

#include "platform/prefs/Preferences.h"

namespace plat::ui {

namespace {

const char* const kKeys[] = {TVAudioVideoSettings::kSubtitleDisplayType,
                             TVAudioVideoSettings::kPreferredSubtitleLanguageCode,
                             TVAudioVideoSettings::kPreferSDHOverRegularSubtitles};

// Two absent values are equal, but absent against present is a change, so removing a value is
// told.
bool same(const ValueRef& a, const ValueRef& b) { return (!a && !b) || (a && b && a->equals(*b)); }

}  // namespace

TVAudioVideoSettings& TVAudioVideoSettings::shared() {
  // Never destroyed, so the this captured by the preferences observer stays valid.
  static auto& settings = *new TVAudioVideoSettings();
  return settings;
}

TVAudioVideoSettings::TVAudioVideoSettings() {
  // Seeded before observing; otherwise the first notice would report every value already stored as
  // changed.
  for (const char* key : kKeys) seen_[key] = prefs::copyValue(kDomain, key, kUser);
  prefsObserver_ = prefs::addObserver(kDomain, kUser, [this] { domainChanged(); });
}

// An absent or non-numeric value reads as kOff; a number outside the enum is returned unchanged.
int64_t TVAudioVideoSettings::subtitleDisplayType() const {
  ValueRef v = prefs::copyValue(kDomain, kSubtitleDisplayType, kUser);
  int64_t type = kOff;
  if (v && v->is(Kind::Number)) v->numberAs(type);
  return type;
}

void TVAudioVideoSettings::setSubtitleDisplayType(int64_t type) { set(kSubtitleDisplayType, Value::int64(type)); }

std::optional<std::string> TVAudioVideoSettings::preferredSubtitleLanguageCode() const {
  ValueRef v = prefs::copyValue(kDomain, kPreferredSubtitleLanguageCode, kUser);
  if (v && v->is(Kind::String)) return v->str();
  return std::nullopt;
}

void TVAudioVideoSettings::setPreferredSubtitleLanguageCode(std::optional<std::string> code) {
  set(kPreferredSubtitleLanguageCode, code ? Value::string(*code) : nullptr);
}

bool TVAudioVideoSettings::preferSDHOverRegularSubtitles() const {
  ValueRef v = prefs::copyValue(kDomain, kPreferSDHOverRegularSubtitles, kUser);
  return v && v->is(Kind::Boolean) && v->boolValue();
}

void TVAudioVideoSettings::setPreferSDHOverRegularSubtitles(bool prefer) {
  set(kPreferSDHOverRegularSubtitles, Value::boolean(prefer));
}

void TVAudioVideoSettings::set(const char* key, ValueRef value) {
  // The store's observer tells the change (domainChanged).
  prefs::setValue(kDomain, key, std::move(value), kUser);
  prefs::synchronize(kDomain, kUser);
}

uint64_t TVAudioVideoSettings::addObserver(const std::string& keyPath, Observer observer) {
  std::lock_guard lock(mutex_);
  observers_[next_] = {keyPath, std::move(observer)};
  return next_++;
}

void TVAudioVideoSettings::removeObserver(uint64_t token) {
  std::lock_guard lock(mutex_);
  observers_.erase(token);
}

void TVAudioVideoSettings::domainChanged() {
  std::vector<Observer> tell;
  {
    std::lock_guard lock(mutex_);
    for (const char* key : kKeys) {
      ValueRef now = prefs::copyValue(kDomain, key, kUser);
      if (same(now, seen_[key])) continue;
      seen_[key] = now;
      for (const auto& [token, entry] : observers_)
        if (entry.keyPath == key) tell.push_back(entry.observer);
    }
  }
  // Called on copies after the lock is released, so an observer may add or remove observers or
  // call a setter without deadlock. One removed in the meantime may still be called.
  for (const auto& observer : tell) observer();
}

}  // namespace plat::ui
