/*
 * Answers the split view's primary controller as master and its secondary as detail.
 */
#include "podcasts/Source/Classes/Extensions/SplitViewControllerBWAdditions.h"

#include "platform/ui/SplitViewController.h"

plat::ui::ViewController* SplitViewControllerBWAdditions::bw_masterViewController(
    const plat::ui::SplitViewController& split) {
  return split.primary();
}

plat::ui::ViewController* SplitViewControllerBWAdditions::bw_detailViewController(
    const plat::ui::SplitViewController& split) {
  // A secondary alone would be the first controller, not the second.
  return split.primary() ? split.secondary() : nullptr;
}
