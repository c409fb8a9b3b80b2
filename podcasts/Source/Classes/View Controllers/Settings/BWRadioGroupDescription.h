// BWRadioGroupDescription: a group of radio-button settings with one chosen
// value. Its members own it (radioGroup); it keeps them only weakly, so they
// live as long as the settings group that shows them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class BWRadioButtonSetting;

class BWRadioGroupDescription {
 public:
  static std::shared_ptr<BWRadioGroupDescription> radioGroupWithInitialValue(uint64_t value,
                                                                             std::function<void(uint64_t)> handler);

  void addRadioSetting(const std::shared_ptr<BWRadioButtonSetting>& setting) { members_.push_back(setting); }
  // A new list of the living members, in the order they were made.
  std::vector<std::shared_ptr<BWRadioButtonSetting>> settings() const;

  uint64_t value() const { return value_; }
  void setValue(uint64_t value) { value_ = value; }
  const std::function<void(uint64_t)>& changeHandler() const { return handler_; }
  void setChangeHandler(std::function<void(uint64_t)> handler) { handler_ = std::move(handler); }

 private:
  std::vector<std::weak_ptr<BWRadioButtonSetting>> members_;
  uint64_t value_ = 0;
  std::function<void(uint64_t)> handler_;
};
