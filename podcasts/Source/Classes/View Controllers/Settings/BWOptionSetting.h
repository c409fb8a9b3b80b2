// BWOptionSetting: a setting whose value is one of its description's
// values, chosen in the option picker titled headerTitle.
#pragma once

#include <memory>
#include <string>

#include "podcasts/Source/Classes/View Controllers/Settings/BWOptionsDescription.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWSetting.h"

class BWOptionSetting : public BWSetting {
 public:
  const std::shared_ptr<BWOptionsDescription>& options() const { return options_; }
  void setOptions(std::shared_ptr<BWOptionsDescription> options) { options_ = std::move(options); }
  const std::string& headerTitle() const { return headerTitle_; }
  void setHeaderTitle(std::string title) { headerTitle_ = std::move(title); }

  // The short title of the current value; the first one for a value outside
  // the set (nothing without titles).
  std::string currentShortTitle() const;

 private:
  std::shared_ptr<BWOptionsDescription> options_;
  std::string headerTitle_;
};
