/*
 * Keeps the guide's preferred environments as weak references and, when asked, returns those still
 * alive in the order they were set.
 */
#include "platform/ui/FocusGuide.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(FocusGuide, "View");

void FocusGuide::setPreferredFocusEnvironments(const std::vector<std::shared_ptr<Responder>>& environments) {
  preferred_.assign(environments.begin(), environments.end());
}

std::vector<std::shared_ptr<Responder>> FocusGuide::preferredFocusEnvironments() {
  std::vector<std::shared_ptr<Responder>> out;
  for (const auto& w : preferred_)
    if (auto e = w.lock()) out.push_back(std::move(e));
  return out;
}

}  // namespace plat::ui
