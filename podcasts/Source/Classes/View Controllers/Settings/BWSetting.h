// BWSetting: one row of a settings screen, as data: its kind (type), title,
// value, identifier within its group and the change handler through which
// the screen hands a new value back to the setting's creator. Settings live
// on the main thread and are never stored: each screen builds them from the
// library when it needs them.
//
// Values by type: 0 switch (a boolean), 1 button (none), 2 button with a
// value (the detail text), 3 drill-down (the value label), 4 option (an
// unsigned number, BWOptionSetting), 5 text (the text, BWTextSetting),
// 6 radio button (the unsigned number it stands for, BWRadioButtonSetting).
// The factories wrap the creator's typed handler; a factory given none
// stores one that does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/ui/ViewController.h"
#include "platform/value/Value.h"

class BWSettingsGroup;
class BWOptionSetting;
class BWOptionsDescription;
class BWRadioButtonSetting;
class BWRadioGroupDescription;
class BWTextSetting;

class BWSetting {
 public:
  enum Type : int32_t {
    kSwitch = 0,
    kButton = 1,
    kButtonValue = 2,
    kDrillDown = 3,
    kOption = 4,
    kText = 5,
    kRadioButton = 6,
  };
  using ChangeHandler = std::function<void(const plat::ValueRef&)>;
  using Generator = std::function<plat::ui::ViewControllerRef()>;

  BWSetting() = default;
  virtual ~BWSetting() = default;

  // Types 0 to 3 make the class they are called for (a subclass of BWSetting).
  template <typename S = BWSetting>
  static std::shared_ptr<S> switchSettingWithTitle(std::string title, bool initialValue, std::string identifier,
                                                   std::function<void(bool)> handler);
  template <typename S = BWSetting>
  static std::shared_ptr<S> buttonSettingWithTitle(std::string title, std::string identifier,
                                                   std::function<void()> handler);
  template <typename S = BWSetting>
  static std::shared_ptr<S> buttonSettingWithTitle(std::string title, const std::string& detailText,
                                                   std::string identifier, std::function<void()> handler);
  template <typename S = BWSetting>
  static std::shared_ptr<S> drilldownSettingWithTitle(std::string title, const std::string& valueLabel,
                                                      std::string identifier, Generator generator);
  static std::shared_ptr<BWOptionSetting> optionSettingWithTitle(
      std::string title, std::string headerTitle, uint64_t initialValue,
      std::shared_ptr<BWOptionsDescription> optionDescription, std::string identifier,
      std::function<void(uint64_t)> handler);
  // The header title is the title.
  static std::shared_ptr<BWOptionSetting> optionSettingWithTitle(
      std::string title, uint64_t initialValue, std::shared_ptr<BWOptionsDescription> optionDescription,
      std::string identifier, std::function<void(uint64_t)> handler);
  static std::shared_ptr<BWTextSetting> textSettingWithInitialValue(const std::string& initialValue,
                                                                    std::string placeholder, std::string identifier,
                                                                    ChangeHandler handler);
  static std::shared_ptr<BWRadioButtonSetting> radioOptionWithTitle(std::string title,
                                                                     std::shared_ptr<BWRadioGroupDescription> radioGroup,
                                                                     uint64_t value, std::string identifier);

  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  int32_t type() const { return type_; }
  void setType(int32_t type) { type_ = type; }
  const plat::ValueRef& userInfo() const { return userInfo_; }
  void setUserInfo(plat::ValueRef info) { userInfo_ = std::move(info); }
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  const plat::ValueRef& value() const { return value_; }
  void setValue(plat::ValueRef value) { value_ = std::move(value); }
  const ChangeHandler& changeHandler() const { return changeHandler_; }
  void setChangeHandler(ChangeHandler handler) { changeHandler_ = std::move(handler); }
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const Generator& generator() const { return generator_; }
  void setGenerator(Generator generator) { generator_ = std::move(generator); }
  std::shared_ptr<BWSettingsGroup> group() const { return group_.lock(); }
  void setGroup(const std::shared_ptr<BWSettingsGroup>& group) { group_ = group; }

  // The value as the typed handlers read it: false, 0 or "" when it is none.
  bool boolValue() const;
  uint64_t unsignedValue() const;
  std::string stringValue() const;
  static plat::ValueRef number(uint64_t v) { return plat::Value::int64(int64_t(v)); }

 private:
  bool enabled_ = true;
  int32_t type_ = kSwitch;
  plat::ValueRef userInfo_;
  std::string identifier_;
  plat::ValueRef value_;
  ChangeHandler changeHandler_;
  std::string title_;
  Generator generator_;
  std::weak_ptr<BWSettingsGroup> group_;
};

template <typename S>
std::shared_ptr<S> BWSetting::switchSettingWithTitle(std::string title, bool initialValue, std::string identifier,
                                                     std::function<void(bool)> handler) {
  static_assert(std::is_base_of_v<BWSetting, S>);
  auto s = std::make_shared<S>();
  s->setType(kSwitch);
  s->setTitle(std::move(title));
  s->setIdentifier(std::move(identifier));
  s->setValue(plat::Value::boolean(initialValue));
  s->setChangeHandler([handler = std::move(handler)](const plat::ValueRef& v) {
    if (handler) handler(v && v->is(plat::Kind::Boolean) && v->boolValue());
  });
  return s;
}

template <typename S>
std::shared_ptr<S> BWSetting::buttonSettingWithTitle(std::string title, std::string identifier,
                                                     std::function<void()> handler) {
  static_assert(std::is_base_of_v<BWSetting, S>);
  auto s = std::make_shared<S>();
  s->setType(kButton);
  s->setTitle(std::move(title));
  s->setIdentifier(std::move(identifier));
  s->setChangeHandler([handler = std::move(handler)](const plat::ValueRef&) {
    if (handler) handler();
  });
  return s;
}

template <typename S>
std::shared_ptr<S> BWSetting::buttonSettingWithTitle(std::string title, const std::string& detailText,
                                                     std::string identifier, std::function<void()> handler) {
  auto s = buttonSettingWithTitle<S>(std::move(title), std::move(identifier), std::move(handler));
  s->setType(kButtonValue);
  s->setValue(plat::Value::string(detailText));
  return s;
}

template <typename S>
std::shared_ptr<S> BWSetting::drilldownSettingWithTitle(std::string title, const std::string& valueLabel,
                                                        std::string identifier, Generator generator) {
  static_assert(std::is_base_of_v<BWSetting, S>);
  auto s = std::make_shared<S>();
  s->setType(kDrillDown);
  s->setTitle(std::move(title));
  s->setIdentifier(std::move(identifier));
  s->setValue(plat::Value::string(valueLabel));
  s->setGenerator(std::move(generator));
  return s;
}
