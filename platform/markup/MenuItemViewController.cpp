/*
 * Shows one menu item as a column of labels, title first and then its texts, centred on the view.
 * The element is stored at construction and the labels are built in viewDidLoad, which measures
 * them all before placing any, since the starting height depends on their sum.
 */
#include "platform/markup/MenuItemViewController.h"

#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

namespace plat::markup {

PLAT_UI_REGISTER_CLASS(MenuItemViewController, "ViewController");

namespace {
constexpr double kMargin = 90, kGap = 30;
}

MenuItemViewController::MenuItemViewController(InterfaceElement element) : element_(std::move(element)) {
  // Reads element_, since the parameter has been moved from.
  setTitle(element_.title());
}

void MenuItemViewController::viewDidLoad() {
  const image::Rect b = view()->bounds();
  const double width = b.size.width - 2 * kMargin;
  std::vector<std::shared_ptr<ui::Label>> labels;
  auto add = [&](const std::string& text, ui::TextStyle style) {
    auto label = std::make_shared<ui::Label>();
    label->setFont(ui::Font::preferred(style));
    label->setNumberOfLines(0);
    label->setTextAlignment(ui::TextAlignment::kCenter);
    label->setText(text);
    labels.push_back(label);
  };
  add(element_.title(), ui::TextStyle::kTitle1);
  for (const auto& t : element_.texts) add(t, ui::TextStyle::kBody);
  double total = 0;
  std::vector<double> heights;
  for (const auto& l : labels) {
    heights.push_back(l->sizeThatFits({width, 1e6}).height);
    total += heights.back();
  }
  // The title label is always there, so size() - 1 cannot wrap below zero.
  total += kGap * double(labels.size() - 1);
  // Heights of 60, 40 and 40 with two gaps give 200; in a view 1080 high the labels start at 440,
  // 530 and 600.
  double y = (b.size.height - total) / 2;
  for (size_t i = 0; i < labels.size(); ++i) {
    labels[i]->setFrame(image::makeRect(kMargin, y, width, heights[i]));
    view()->addSubview(labels[i]);
    y += heights[i] + kGap;
  }
}

}  // namespace plat::markup
