/*
 * Builds a title and a scrolling text, and keeps both laid out as the texts or the bounds change.
 * Texts may be set before or after the view loads: the strings are stored first, and the labels
 * take them at load or at once if they exist. Every change of text or bounds goes through
 * layoutTexts, which measures the title, gives the rest of the height to the scroll view and then
 * brings the offset back into range. Presses go to recognizers on the focused scroll view and end
 * in scrollBySteps, the one place that sets the offset.
 */
#include "podcasts/Externals/RWTVSupport/RWTVScrollingTextViewController.h"

#include <algorithm>

#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TapGestureRecognizer.h"

PLAT_UI_REGISTER_CLASS(RWTVScrollingTextViewController, "ViewController");

namespace {

// The scroll view takes the focus, so the screen's presses reach its recognizers.
class FocusableScrollView : public plat::ui::ScrollView {
 public:
  using ScrollView::ScrollView;
  bool canBecomeFocused() const override { return true; }
};

// The screen's view lays the texts out again whenever its bounds change.
class RootView : public plat::ui::View {
 public:
  // The owner is held weakly because the controller already owns this view; a strong pointer back
  // would form a cycle and keep both alive.
  explicit RootView(std::weak_ptr<RWTVScrollingTextViewController> owner) : owner_(std::move(owner)) {}
  void layoutSubviews() override {
    if (auto o = owner_.lock()) o->viewDidLayoutSubviews();
  }

 private:
  std::weak_ptr<RWTVScrollingTextViewController> owner_;
};

constexpr int64_t kDarkInterfaceStyle = 1;

}  // namespace

RWTVScrollingTextViewController::RWTVScrollingTextViewController() = default;
RWTVScrollingTextViewController::~RWTVScrollingTextViewController() = default;

void RWTVScrollingTextViewController::setTitleText(std::string text) {
  titleText_ = std::move(text);
  // Before loading there is no label; the stored string is then picked up by viewDidLoad.
  if (titleLabel_) {
    titleLabel_->setText(titleText_);
    layoutTexts();
  }
}

void RWTVScrollingTextViewController::setDescriptionText(std::string text) {
  descriptionText_ = std::move(text);
  if (textLabel_) {
    textLabel_->setText(descriptionText_);
    layoutTexts();
  }
}

void RWTVScrollingTextViewController::loadView() {
  setView(std::make_shared<RootView>(std::static_pointer_cast<RWTVScrollingTextViewController>(self())));
}

void RWTVScrollingTextViewController::viewDidLoad() {
  const auto& root = view();
  // The style is read once, at load, and decides both the background and the ink.
  const bool dark = root->interfaceStyle() == kDarkInterfaceStyle;
  root->setBackgroundColor(dark ? plat::image::Color{0.1, 0.1, 0.1, 1} : plat::image::Color{0.96, 0.96, 0.96, 1});
  const plat::image::Color ink = dark ? plat::image::Color{1, 1, 1, 1} : plat::image::Color{0, 0, 0, 1};

  titleLabel_ = std::make_shared<plat::ui::Label>();
  titleLabel_->setFont(plat::ui::Font::preferred(plat::ui::TextStyle::kTitle2));
  titleLabel_->setTextAlignment(plat::ui::TextAlignment::kCenter);
  titleLabel_->setNumberOfLines(2);
  titleLabel_->setTextColor(ink);
  titleLabel_->setText(titleText_);
  root->addSubview(titleLabel_);

  scroll_ = std::make_shared<FocusableScrollView>();
  textLabel_ = std::make_shared<plat::ui::Label>();
  textLabel_->setFont(plat::ui::Font::preferred(plat::ui::TextStyle::kBody));
  // Zero means no limit on lines, so the text takes its full height and scrolls instead of being
  // cut off.
  textLabel_->setNumberOfLines(0);
  textLabel_->setLineBreakMode(plat::ui::LineBreakMode::kWordWrap);
  textLabel_->setTextColor(ink);
  textLabel_->setText(descriptionText_);
  scroll_->addSubview(textLabel_);
  root->addSubview(scroll_);

  // Up and Down move the text; the scroll view holds the focus, so these
  // recognizers see the presses before the focus engine would search.
  const struct {
    plat::ui::Press::Type type;
    int steps;
  } moves[] = {{plat::ui::Press::Type::kUp, -1}, {plat::ui::Press::Type::kDown, 1}};
  for (const auto& m : moves) {
    const int steps = m.steps;
    auto recognizer = std::make_shared<plat::ui::TapGestureRecognizer>(
        [this, steps](plat::ui::GestureRecognizer&) { scrollBySteps(steps); });
    recognizer->setAllowedPressTypes({m.type});
    scroll_->addGestureRecognizer(recognizer);
  }
  layoutTexts();
}

void RWTVScrollingTextViewController::viewDidLayoutSubviews() { layoutTexts(); }

void RWTVScrollingTextViewController::layoutTexts() {
  // Layout can be asked for before viewDidLoad has built the views. The scroll view is made after
  // the title, so testing it covers the title as well.
  if (!scroll_) return;
  const plat::image::Rect b = view()->bounds();
  const double width = std::max(0.0, b.size.width - 2 * kSideMargin);
  // The height of 1e9 is in effect unlimited: only the width constrains the measurement.
  const double titleHeight = titleLabel_->sizeThatFits({width, 1e9}).height;
  titleLabel_->setFrame(plat::image::makeRect(kSideMargin, kTitleTop, width, titleHeight));
  const double top = kTitleTop + titleHeight + kTextGap;
  // The title's top margin is used again at the bottom. With bounds 1080 high and a title of 80,
  // top is 60 + 80 + 40 = 180 and the height is 1080 - 180 - 60 = 840. Small bounds give 0, never
  // a negative height.
  scroll_->setFrame(plat::image::makeRect(kSideMargin, top, width, std::max(0.0, b.size.height - top - kTitleTop)));
  const double textHeight = textLabel_->sizeThatFits({width, 1e9}).height;
  textLabel_->setFrame(plat::image::makeRect(0, 0, width, textHeight));
  scroll_->setContentSize({width, textHeight});
  // Zero steps move nothing but clamp the offset again, since a shorter text or a taller view may
  // have left it past the new end. It must come after the content size is set, as the limit is
  // read from there.
  scrollBySteps(0);
}

void RWTVScrollingTextViewController::scrollBySteps(int steps) {
  if (!scroll_) return;
  // A text shorter than the scroll view gives a limit of 0, which also keeps the clamp's bounds in
  // order.
  const double limit = std::max(0.0, scroll_->contentSize().height - scroll_->bounds().size.height);
  // With a limit of 500 and an offset of 400, one step down asks for 600 and stops at 500.
  const double y = std::clamp(scroll_->contentOffset().y + steps * kScrollStep, 0.0, limit);
  scroll_->setContentOffset({0, y});
}
