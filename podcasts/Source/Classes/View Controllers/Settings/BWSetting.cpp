/*
 * Reads a setting's untyped value as a bool, number or string, and builds the option, text and
 * radio rows. Unsigned numbers are stored as int64 by number() and cast back on the way out, both
 * in unsignedValue() and in the option's wrapped handler, so their bits survive the trip.
 */
#include "podcasts/Source/Classes/View Controllers/Settings/BWSetting.h"

#include "podcasts/Source/Classes/View Controllers/Settings/BWOptionSetting.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWRadioButtonSetting.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWRadioGroupDescription.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWTextSetting.h"

bool BWSetting::boolValue() const {
  if (!value_) return false;
  if (value_->is(plat::Kind::Boolean)) return value_->boolValue();
  int64_t n = 0;
  // A value that is not a Boolean counts as true only if it converts to a number other than 0: 2
  // gives true, 0 gives false.
  return value_->numberAs(n) && n != 0;
}

uint64_t BWSetting::unsignedValue() const {
  int64_t n = 0;
  if (!value_) return 0;
  if (value_->is(plat::Kind::Boolean)) return value_->boolValue() ? 1 : 0;
  value_->numberAs(n);
  // The cast keeps all 64 bits: a stored -1 reads as 18446744073709551615, not as the 32-bit
  // marker 4294967295.
  return uint64_t(n);
}

std::string BWSetting::stringValue() const {
  return value_ && value_->is(plat::Kind::String) ? value_->str() : std::string();
}

std::shared_ptr<BWOptionSetting> BWSetting::optionSettingWithTitle(
    std::string title, std::string headerTitle, uint64_t initialValue,
    std::shared_ptr<BWOptionsDescription> optionDescription, std::string identifier,
    std::function<void(uint64_t)> handler) {
  auto s = std::make_shared<BWOptionSetting>();
  s->setType(kOption);
  s->setTitle(std::move(title));
  s->setHeaderTitle(std::move(headerTitle));
  s->setValue(number(initialValue));
  s->setOptions(std::move(optionDescription));
  s->setIdentifier(std::move(identifier));
  // The stored wrapper can be called even when the creator gave no handler; a null value reaches
  // the typed handler as 0.
  s->setChangeHandler([handler = std::move(handler)](const plat::ValueRef& v) {
    int64_t n = 0;
    if (v) v->numberAs(n);
    if (handler) handler(uint64_t(n));
  });
  return s;
}

std::shared_ptr<BWOptionSetting> BWSetting::optionSettingWithTitle(
    std::string title, uint64_t initialValue, std::shared_ptr<BWOptionsDescription> optionDescription,
    std::string identifier, std::function<void(uint64_t)> handler) {
  // Copied before the call, because title is moved in the same argument list.
  std::string header = title;
  return optionSettingWithTitle(std::move(title), std::move(header), initialValue, std::move(optionDescription),
                                std::move(identifier), std::move(handler));
}

std::shared_ptr<BWTextSetting> BWSetting::textSettingWithInitialValue(const std::string& initialValue,
                                                                      std::string placeholder, std::string identifier,
                                                                      ChangeHandler handler) {
  auto s = std::make_shared<BWTextSetting>();
  s->setType(kText);
  s->setValue(plat::Value::string(initialValue));
  s->setPlaceholder(std::move(placeholder));
  s->setIdentifier(std::move(identifier));
  // Calling an empty std::function throws, so a missing handler is replaced by one that does
  // nothing.
  s->setChangeHandler(handler ? std::move(handler) : ChangeHandler([](const plat::ValueRef&) {}));
  return s;
}

std::shared_ptr<BWRadioButtonSetting> BWSetting::radioOptionWithTitle(
    std::string title, std::shared_ptr<BWRadioGroupDescription> radioGroup, uint64_t value, std::string identifier) {
  auto s = std::make_shared<BWRadioButtonSetting>();
  s->setType(kRadioButton);
  s->setTitle(std::move(title));
  s->setValue(number(value));
  s->setIdentifier(std::move(identifier));
  // Registered before the pointer is moved away on the next line. The group keeps the row weakly
  // and the row owns the group, so no ownership cycle arises. The row gets no change handler of
  // its own; the group's serves all members.
  if (radioGroup) radioGroup->addRadioSetting(s);
  s->setRadioGroup(std::move(radioGroup));
  return s;
}
