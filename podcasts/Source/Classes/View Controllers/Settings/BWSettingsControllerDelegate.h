// BWSettingsControllerDelegate: what a settings controller tells the screen
// that draws it, after each change.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class BWSettingsController;
class BWSettingsGroup;

// Every report is pure virtual, so a screen must implement all of them. The controller passes
// itself first.
class BWSettingsControllerDelegate {
 public:
  virtual ~BWSettingsControllerDelegate() = default;
  // Sent for a rebuild of the rows and also when a group is enabled or disabled.
  virtual void settingsControllerReloadedGroupWithIdentifier(BWSettingsController& controller,
                                                             const std::string& identifier) = 0;
  virtual void settingsControllerAddedGroup(BWSettingsController& controller,
                                            const std::shared_ptr<BWSettingsGroup>& group, int64_t index) = 0;
  // The index is the one the group had before it was removed, so it no longer names that group in
  // the controller's order.
  virtual void settingsControllerRemovedGroupAtIndex(BWSettingsController& controller, int64_t index) = 0;
  virtual void settingsControllerRemovedSettingAtIndex(BWSettingsController& controller, int64_t index,
                                                       const std::string& groupIdentifier) = 0;
  // Sent by setValue, with the row's index within its group.
  virtual void settingsControllerUpdatedSettingAtIndex(BWSettingsController& controller, int64_t index,
                                                       const std::string& groupIdentifier) = 0;
};
