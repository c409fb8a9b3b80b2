// BWActionController: the application's action controllers' base over the
// in-house RWActionController: a colour theme for the sheets it shows, and
// the more action (BWMoreActionSheetAction) as its gathering action.
#pragma once

#include <optional>

#include "podcasts/Externals/DERIDore/RWActionController.h"
#include "podcasts/Source/Classes/Utility/BWColorTheme.h"

class BWActionController : public RWActionController {
 public:
  using RWActionController::RWActionController;
  const std::optional<BWColorTheme>& colorTheme() const { return theme_; }
  void setColorTheme(const std::optional<BWColorTheme>& theme) { theme_ = theme; }
  ActionRef createMoreAction() override;

 private:
  std::optional<BWColorTheme> theme_;
};
