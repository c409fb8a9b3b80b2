// BWTextSetting: a setting holding a text, with a hint for an empty field.
#pragma once

#include <string>

#include "podcasts/Source/Classes/View Controllers/Settings/BWSetting.h"

class BWTextSetting : public BWSetting {
 public:
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string placeholder) { placeholder_ = std::move(placeholder); }

 private:
  std::string placeholder_;
};
