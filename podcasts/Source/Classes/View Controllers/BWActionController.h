// BWActionController: the application's action controllers' base over the
// in-house RWActionController: a colour theme for the sheets it shows, which
// each offered action that shows a theme (BWColorThemeable) takes, and the
// more action (BWMoreActionSheetAction) as its gathering action.
#pragma once

#include <optional>

#include "podcasts/Externals/DERIDore/RWActionController.h"
#include "podcasts/Source/Classes/Utility/BWColorTheme.h"

class BWActionController : public RWActionController {
 public:
  using RWActionController::RWActionController;
  const std::optional<BWColorTheme>& colorTheme() const { return theme_; }
  // A theme equal to the current one (both none included) changes nothing;
  // any other is stored and given to the offered actions.
  void setColorTheme(const std::optional<BWColorTheme>& theme);
  void setAvailableActions(std::vector<ActionRef> actions) override;
  // Gives the theme to each offered action that shows one.
  void setupActions();
  ActionRef createMoreAction() override;

 private:
  std::optional<BWColorTheme> theme_;
};
