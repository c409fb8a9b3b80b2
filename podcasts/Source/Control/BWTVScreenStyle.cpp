/*
 * Turns the optional style word after a screen's uuid into a number and builds a root view in that
 * style; makeRootView relies on parse's numbering.
 */
#include "podcasts/Source/Control/BWTVScreenStyle.h"

#include <memory>

#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"

plat::StatusOr<int64_t> BWTVScreenStyle::parse(const std::vector<std::string>& args, const char* usage) {
  // The uuid in args[0] is only counted here; its content is not checked.
  if (args.empty() || args.size() > 2) return plat::invalidArgumentError(usage);
  if (args.size() == 1) return int64_t{2};
  if (args[1] != "dark" && args[1] != "light") return plat::invalidArgumentError(usage);
  return int64_t{args[1] == "dark" ? 1 : 2};
}

plat::ui::ViewRef BWTVScreenStyle::makeRootView(int64_t style) {
  auto root = std::make_shared<plat::ui::View>();
  root->setOverrideInterfaceStyle(style);
  root->setBackgroundColor(style == 1 ? ColorBWAdditions::viewDarkBackgroundColor()
                                      : ColorBWAdditions::viewLightBackgroundColor());
  return root;
}
