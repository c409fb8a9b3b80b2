#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/ViewControllerRWAdditions.h"

#include <cstdio>
#include <map>
#include <memory>
#include <utility>

namespace {

// Kept names by controller; entries whose controller is gone are dropped
// when a name is next kept.
std::map<const plat::ui::ViewController*, std::pair<std::weak_ptr<plat::ui::Responder>, std::string>>& kept() {
  static std::map<const plat::ui::ViewController*, std::pair<std::weak_ptr<plat::ui::Responder>, std::string>> names;
  return names;
}

}  // namespace

std::string ViewControllerRWAdditions::backdropGroupName(plat::ui::ViewController& controller) {
  auto& names = kept();
  auto it = names.find(&controller);
  if (it != names.end()) {
    if (!it->second.first.expired()) return it->second.second;
    names.erase(it);
  }
  plat::ui::ViewController* top = controller.outermostAncestor();
  if (!top) top = &controller;
  char name[64];
  std::snprintf(name, sizeof name, "RWBackdropGroup-%p", static_cast<const void*>(top));
  std::weak_ptr<plat::ui::Responder> owner;
  try {
    owner = controller.shared_from_this();
  } catch (const std::bad_weak_ptr&) {
    return name;  // not shared: nothing to keep it on
  }
  std::erase_if(names, [](const auto& entry) { return entry.second.first.expired(); });
  names[&controller] = {owner, name};
  return name;
}
