/*
 * Keeps two members in step, a map from identifier to group and a list of identifiers giving the
 * order on screen. Adding or removing a group edits copies of both and stores them through the
 * setters, while row changes go through the group found by its identifier. The delegate is held
 * weakly and locked for each report, so once it is gone the changes are still made and nobody is
 * told.
 */
#include "podcasts/Source/Classes/View Controllers/Settings/BWSettingsController.h"

#include <algorithm>

std::shared_ptr<BWSettingsGroup> BWSettingsController::groupWithIdentifier(const std::string& identifier) const {
  auto at = groups_.find(identifier);
  return at == groups_.end() ? nullptr : at->second;
}

std::optional<size_t> BWSettingsController::indexOfGroup(const std::string& identifier) const {
  auto at = std::find(order_.begin(), order_.end(), identifier);
  if (at == order_.end()) return std::nullopt;
  return size_t(at - order_.begin());
}

void BWSettingsController::reloadGroupWithIdentifier(const std::string& identifier) {
  auto group = groupWithIdentifier(identifier);
  if (!group) return;
  // Clearing makes a group with a handler build its rows again when next read. Without a handler
  // nothing could bring the rows back, so those are kept and only the report is sent.
  if (group->settingsHandler()) group->setGroupSettings({});
  if (auto d = delegate()) d->settingsControllerReloadedGroupWithIdentifier(*this, identifier);
}

void BWSettingsController::setEnabled(bool enabled, const std::string& groupIdentifier) {
  if (enabled) {
    // Enabling a group before any was disabled leaves the set absent. Once made, the set stays,
    // even when empty.
    if (disabled_) disabled_->erase(groupIdentifier);
  } else {
    if (!disabled_) disabled_.emplace();
    disabled_->insert(groupIdentifier);
  }
  if (auto d = delegate()) d->settingsControllerReloadedGroupWithIdentifier(*this, groupIdentifier);
}

void BWSettingsController::addGroup(const std::shared_ptr<BWSettingsGroup>& group, const std::string& identifier,
                                    uint64_t index) {
  std::vector<std::string> order = order_;
  // The index is capped at the end of the list: with two groups, index 9 inserts at position 2.
  order.insert(order.begin() + int64_t(std::min<uint64_t>(index, order.size())), identifier);
  Groups groups = groups_;
  groups[identifier] = group;
  setOrder(std::move(order));
  setGroups(std::move(groups));
  if (auto d = delegate()) d->settingsControllerAddedGroup(*this, group, int64_t(index));
}

void BWSettingsController::removeGroupWithIdentifier(const std::string& identifier) {
  auto index = indexOfGroup(identifier);
  if (!index) return;
  std::vector<std::string> order = order_;
  order.erase(order.begin() + int64_t(*index));
  Groups groups = groups_;
  groups.erase(identifier);
  setOrder(std::move(order));
  setGroups(std::move(groups));
  if (auto d = delegate()) d->settingsControllerRemovedGroupAtIndex(*this, int64_t(*index));
}

void BWSettingsController::removeSettingAtIndex(uint64_t index, const std::string& groupIdentifier) {
  auto group = groupWithIdentifier(groupIdentifier);
  if (!group) return;
  // A copy, since groupSettings returns a const reference to the group's own rows. Storing it
  // through setGroupSettings also sets each remaining row's group again.
  BWSettingsGroup::Settings rows = group->groupSettings();
  if (index >= rows.size()) return;
  rows.erase(rows.begin() + int64_t(index));
  group->setGroupSettings(std::move(rows));
  if (auto d = delegate()) d->settingsControllerRemovedSettingAtIndex(*this, int64_t(index), groupIdentifier);
}

void BWSettingsController::setValue(plat::ValueRef value, const std::string& settingIdentifier,
                                    const std::string& groupIdentifier) {
  auto group = groupWithIdentifier(groupIdentifier);
  if (!group) return;
  const auto& rows = group->groupSettings();
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i]->identifier() != settingIdentifier) continue;
    // Only the first row with this identifier is changed. The return below ends the loop, so the
    // moved value is not used again.
    rows[i]->setValue(std::move(value));
    if (auto d = delegate()) d->settingsControllerUpdatedSettingAtIndex(*this, int64_t(i), groupIdentifier);
    return;
  }
}
