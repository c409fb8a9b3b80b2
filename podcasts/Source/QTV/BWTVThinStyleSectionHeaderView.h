// BWTVThinStyleSectionHeaderView: a section header of the TV lists without
// the base header's decorations (thin label, divider, blur mask, backdrop:
// always none) and with no background of its own; 100 points high, in the
// headline font. No screen shows one at present. Main thread.
#pragma once

#include <string>

#include "platform/ui/Font.h"
#include "podcasts/Source/Classes/Views/BWSectionHeaderView.h"

class BWTVThinStyleSectionHeaderView : public BWTableSectionHeaderView {
  PLAT_UI_CLASS(BWTVThinStyleSectionHeaderView)
 public:
  explicit BWTVThinStyleSectionHeaderView(std::string reuseIdentifier = "");

  static double height() { return 100; }
  static plat::ui::Font font();
  plat::ui::ViewRef thinTextLabel() const { return nullptr; }
  plat::ui::ViewRef dividerBar() const { return nullptr; }
  plat::ui::ViewRef blurMaskView() const { return nullptr; }
  plat::ui::ViewRef backdropView() const { return nullptr; }
};
