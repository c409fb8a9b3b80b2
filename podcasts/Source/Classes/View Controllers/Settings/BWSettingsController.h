// BWSettingsController: the content of one settings screen: its groups by
// identifier and their order from top to bottom, and which groups are
// disabled. Each change is made first, then the delegate is told. Changes
// that name no group or setting are ignored. Main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/value/Value.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWSettingsControllerDelegate.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWSettingsGroup.h"

class BWSettingsController {
 public:
  using Groups = std::map<std::string, std::shared_ptr<BWSettingsGroup>>;

  const Groups& groups() const { return groups_; }
  void setGroups(Groups groups) { groups_ = std::move(groups); }
  const std::vector<std::string>& order() const { return order_; }
  void setOrder(std::vector<std::string> order) { order_ = std::move(order); }
  std::shared_ptr<BWSettingsControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<BWSettingsControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  // Absent until a group is first disabled.
  const std::optional<std::set<std::string>>& disabledGroups() const { return disabled_; }
  bool isGroupDisabled(const std::string& identifier) const { return disabled_ && disabled_->count(identifier); }

  std::shared_ptr<BWSettingsGroup> groupWithIdentifier(const std::string& identifier) const;
  // The group's index in order, or none.
  std::optional<size_t> indexOfGroup(const std::string& identifier) const;

  // A group made on demand makes its rows again on the next read.
  void reloadGroupWithIdentifier(const std::string& identifier);
  void setEnabled(bool enabled, const std::string& groupIdentifier);
  void addGroup(const std::shared_ptr<BWSettingsGroup>& group, const std::string& identifier, uint64_t index);
  void removeGroupWithIdentifier(const std::string& identifier);
  void removeSettingAtIndex(uint64_t index, const std::string& groupIdentifier);
  // Sets the value without calling the setting's change handler.
  void setValue(plat::ValueRef value, const std::string& settingIdentifier, const std::string& groupIdentifier);

 private:
  Groups groups_;
  std::vector<std::string> order_;
  std::weak_ptr<BWSettingsControllerDelegate> delegate_;
  std::optional<std::set<std::string>> disabled_;
};
