/*
 * Builds a radio group from its first value and handler, and lists the members that are still
 * alive.
 */
#include "podcasts/Source/Classes/View Controllers/Settings/BWRadioGroupDescription.h"

#include "podcasts/Source/Classes/View Controllers/Settings/BWRadioButtonSetting.h"

std::shared_ptr<BWRadioGroupDescription> BWRadioGroupDescription::radioGroupWithInitialValue(
    uint64_t value, std::function<void(uint64_t)> handler) {
  auto g = std::make_shared<BWRadioGroupDescription>();
  g->value_ = value;
  g->handler_ = std::move(handler);
  return g;
}

// Expired entries are skipped, not erased; the returned list holds strong references, so its
// members live at least as long as it does.
std::vector<std::shared_ptr<BWRadioButtonSetting>> BWRadioGroupDescription::settings() const {
  std::vector<std::shared_ptr<BWRadioButtonSetting>> out;
  for (const auto& m : members_)
    if (auto s = m.lock()) out.push_back(std::move(s));
  return out;
}
