// BWRadioButtonSetting: one member of a radio group; choosing it sets the
// group's value to its own and calls the group's handler.
#pragma once

#include <memory>

#include "podcasts/Source/Classes/View Controllers/Settings/BWSetting.h"

class BWRadioGroupDescription;

class BWRadioButtonSetting : public BWSetting {
 public:
  const std::shared_ptr<BWRadioGroupDescription>& radioGroup() const { return radioGroup_; }
  void setRadioGroup(std::shared_ptr<BWRadioGroupDescription> group) { radioGroup_ = std::move(group); }

 private:
  std::shared_ptr<BWRadioGroupDescription> radioGroup_;
};
