// plat::ui::FocusUpdateContext: one focus move, as the environments it
// leaves and enters are asked and told about it.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/Press.h"

namespace plat::ui {

class View;

class FocusUpdateContext {
 public:
  std::shared_ptr<View> previouslyFocusedView;
  std::shared_ptr<View> nextFocusedView;
  // The press's direction for a search; nullopt for a requested update.
  std::optional<Direction> heading;
};

}  // namespace plat::ui
