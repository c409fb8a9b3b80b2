/*
 * Builds groups either from given rows or from a handler that makes them at the first read.
 * Whenever rows are stored, adopt points each one back at the group.
 */
#include "podcasts/Source/Classes/View Controllers/Settings/BWSettingsGroup.h"

std::shared_ptr<BWSettingsGroup> BWSettingsGroup::groupWithTitle(std::string title, std::string footerText,
                                                                 Settings settings) {
  auto g = std::make_shared<BWSettingsGroup>();
  g->title_ = std::move(title);
  g->footer_ = std::move(footerText);
  g->settings_ = std::move(settings);
  // Done here and not in a constructor, because weak_from_this gives nothing until a shared_ptr
  // owns the object.
  g->adopt();
  return g;
}

std::shared_ptr<BWSettingsGroup> BWSettingsGroup::groupWithTitle(std::string title, std::string footerText,
                                                                 SettingsHandler handler) {
  auto g = std::make_shared<BWSettingsGroup>();
  g->title_ = std::move(title);
  g->footer_ = std::move(footerText);
  g->handler_ = std::move(handler);
  return g;
}

const BWSettingsGroup::Settings& BWSettingsGroup::groupSettings() {
  // Emptiness is the sign that rows must be made, so a handler that answers none is called again
  // on every read.
  if (settings_.empty() && handler_) {
    settings_ = handler_();
    adopt();
  }
  return settings_;
}

void BWSettingsGroup::setGroupSettings(Settings settings) {
  settings_ = std::move(settings);
  adopt();
}

void BWSettingsGroup::adopt() {
  auto self = weak_from_this().lock();
  if (!self) return;
  for (const auto& s : settings_)
    if (s) s->setGroup(self);
}
