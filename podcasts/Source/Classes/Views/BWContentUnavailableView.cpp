#include "podcasts/Source/Classes/Views/BWContentUnavailableView.h"

#include <algorithm>
#include <cmath>

#include "platform/image/Bitmap.h"
#include "platform/ui/ContentSizeCategory.h"
#include "platform/ui/LayoutDirection.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWImage.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWContentUnavailableView, "View");
PLAT_UI_REGISTER_CLASS(BWGoneDarkView, "View");
PLAT_UI_REGISTER_CLASS(BWNoContentTableViewCell, "BWTableViewCell");

using plat::image::Color;
using plat::image::Rect;
using plat::ui::View;

namespace {

constexpr Color kClear{0, 0, 0, 0};
// Black at 0.4, a single-precision alpha.
constexpr Color kDimBlack{0, 0, 0, static_cast<double>(0.4f)};

// Drops the notification's name and payload and just runs f. The callers' closures capture a bare
// this, so they must keep the token and remove the observer before they die.
plat::LocalNotificationCenter::Token onSizeCategoryChange(std::function<void()> f) {
  return plat::LocalNotificationCenter::shared().addObserver(
      plat::ui::kContentSizeCategoryDidChangeNotification,
      [f = std::move(f)](const std::string&, const plat::ValueRef&) { f(); });
}

double mainScale() { return plat::ui::TraitCollection::main().displayScale; }

}  // namespace

BWContentUnavailableView::BWContentUnavailableView(Rect frame, std::optional<std::string> title,
                                                   std::optional<std::string> message)
    : View(frame) {
  setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth | plat::ui::autoresizing::kFlexibleHeight);
  // The container must exist before setTitle and setMessage, which read its width and add labels
  // to it. Its height stays 0 until layoutSubviews has summed the column.
  container_ = View::make<View>(Rect{{0, 0}, {frame.size.width, 0}});
  addSubview(container_);
  setTitle(title);
  setMessage(message);
  setBackgroundColor(Color{1, 1, 1, 1});
  observer_ = onSizeCategoryChange([this] { sizeCategoryDidChange(); });
}

// Otherwise the next text-size change would call into a destroyed view.
BWContentUnavailableView::~BWContentUnavailableView() { plat::LocalNotificationCenter::shared().removeObserver(observer_); }

// The dimming sits in the label's alpha, not in its text colour, so a caller that wants
// full-strength text has to set the alpha back to 1.
std::shared_ptr<plat::ui::Label> BWContentUnavailableView::messageLabelWithFrame(Rect frame) {
  auto label = View::make<plat::ui::Label>(frame);
  label->setTextAlignment(plat::ui::TextAlignment::kCenter);
  label->setOpaque(false);
  label->setBackgroundColor(kClear);
  label->setFont(FontBWAdditions::bw_preferredFontForTextStyle("body"));
  label->setNumberOfLines(0);
  label->setAlpha(static_cast<double>(0.4f));
  label->setTextColor({0, 0, 0, 1});
  return label;
}

void BWContentUnavailableView::setTitle(const std::optional<std::string>& title) {
  // An absent title is ignored rather than clearing the label, so a title once set can be changed
  // but not removed here. An empty string still counts as a title and creates the label.
  if (!title || title == title_) return;
  title_ = title;
  if (!titleLabel_) {
    titleLabel_ = View::make<plat::ui::Label>(Rect{{0, 0}, {container_->frame().size.width, 20}});
    titleLabel_->setTextAlignment(plat::ui::TextAlignment::kCenter);
    titleLabel_->setBackgroundColor(kClear);
    titleLabel_->setOpaque(false);
    titleLabel_->setFont(FontBWAdditions::bw_preferredFontForTextStyle("headline"));
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setTextColor({0, 0, 0, 1});
    titleLabel_->setAlpha(static_cast<double>(0.4f));
    container_->addSubview(titleLabel_);
  }
  titleLabel_->setText(*title);
  setNeedsLayout();
}

void BWContentUnavailableView::setMessage(const std::optional<std::string>& message) {
  if (!message || message == message_) return;
  message_ = message;
  if (!messageLabel_) {
    messageLabel_ = messageLabelWithFrame({{0, 0}, {container_->frame().size.width, 20}});
    container_->addSubview(messageLabel_);
  }
  messageLabel_->setText(*message);
  setNeedsLayout();
}

void BWContentUnavailableView::setPlaceholderImage(plat::image::ImageRef image) {
  if (image != image_) {
    image_ = std::move(image);
    // A new image replaces the earlier view rather than stacking on it.
    if (imageView_) imageView_->removeFromSuperview();
    imageView_ = View::make<plat::ui::ImageView>();
    imageView_->setImage(image_);
    // layoutSubviews keeps this size and changes only the position, so the frame has to take the
    // image's size here.
    const plat::image::Size s = image_ ? image_->size() : plat::image::Size{};
    imageView_->setFrame({{0, 0}, s});
    container_->addSubview(imageView_);
  }
  setNeedsLayout();
}

// Unlike the title, an absent text has an effect: it takes the button away.
void BWContentUnavailableView::setButtonText(const std::optional<std::string>& text) {
  if (text == buttonText_) return;
  buttonText_ = text;
  if (button_) button_->removeFromSuperview();
  button_.reset();
  if (!text) return;
  button_ = plat::ui::Button::buttonWithType(plat::ui::Button::kSystem);
  button_->setTitle(*text, 0);
  // callback_ is read at the time of the tap, so setButtonCallback works before or after this
  // call, and without a callback a tap does nothing.
  button_->addTarget(this, "_buttonClick", [this](plat::ui::Control&) {
    if (callback_) callback_();
  }, plat::ui::controlevent::kPrimaryActionTriggered);
  if (auto tint = ColorBWColorTheme::tintColorForTheme(ColorBWColorTheme::of(theme_))) button_->setTitleColor(*tint, 0);
  button_->titleLabel()->setFont(FontBWAdditions::bw_preferredFontForTextStyle("subheadline"));
  button_->titleLabel()->setTextAlignment(plat::ui::TextAlignment::kCenter);
  // Layout takes the button's size from its frame instead of measuring it, so this has to follow
  // the title and the font.
  button_->sizeToFit();
  container_->addSubview(button_);
  setNeedsLayout();
}

// With a theme the labels go to full alpha and the theme's colours; without one they return to
// black at 0.4, the look they were created with.
void BWContentUnavailableView::setColorTheme(const std::optional<BWColorTheme>& theme) {
  theme_ = theme;
  const BWColorTheme* t = ColorBWColorTheme::of(theme_);
  for (auto* label : {titleLabel_.get(), messageLabel_.get()}) {
    if (!label) continue;
    if (t) {
      label->setTextColor(label == titleLabel_.get() ? ColorBWColorTheme::primaryTextColorForTheme(t)
                                                      : ColorBWColorTheme::secondaryTextColorForTheme(t));
      label->setAlpha(1);
    } else {
      label->setTextColor({0, 0, 0, 1});
      label->setAlpha(kDimBlack.alpha);
    }
  }
  setBackgroundColor(ColorBWColorTheme::backgroundColorForTheme(t));
  if (button_)
    if (auto tint = ColorBWColorTheme::tintColorForTheme(t)) button_->setTitleColor(*tint, 0);
}

void BWContentUnavailableView::sizeCategoryDidChange() {
  if (titleLabel_) titleLabel_->setFont(FontBWAdditions::bw_preferredFontForTextStyle("headline"));
  if (button_) {
    // The button must be resized here as well; the labels are measured again in the next layout.
    button_->titleLabel()->setFont(FontBWAdditions::bw_preferredFontForTextStyle("subheadline"));
    button_->sizeToFit();
  }
  if (messageLabel_) messageLabel_->setFont(FontBWAdditions::bw_preferredFontForTextStyle("body"));
  setNeedsLayout();
}

// Works from the top down: bottom is the lower edge of the last child placed, in container
// coordinates. The container's height is known only at the end, so vertical centring comes last.
void BWContentUnavailableView::layoutSubviews() {
  const Rect b = bounds();
  const double W = b.size.width;
  Rect c = container_->frame();
  // 478 is 418 plus 30 on each side. The column is therefore wider just below this limit than at
  // it.
  if (W >= 478) {
    c.size.width = 418;
    c = RWRectCenteredXInRectScale(c, b, 0);
  } else {
    c.origin.x = 15;
    c.size.width = W - 30;
  }
  const Rect inner{{0, 0}, {c.size.width, 0}};
  double bottom = 0;
  if (imageView_) {
    Rect f = RWRectCenteredXInRectScale(imageView_->frame(), inner, 0);
    imageView_->setFrame(f);
    bottom = f.origin.y + f.size.height;
  }
  if (titleLabel_) {
    const plat::image::Size s = titleLabel_->sizeThatFits({c.size.width, 0});
    // A 50-point image puts the title at 50 + 40 = 90; with no image view the title starts the
    // column at 0.
    Rect f = RWRectCenteredXInRectScale({{0, imageView_ ? bottom + 40 : 0}, s}, inner, 0);
    titleLabel_->setFrame(f);
    bottom = f.origin.y + f.size.height;
  }
  if (messageLabel_) {
    const plat::image::Size s = messageLabel_->sizeThatFits({c.size.width, 0});
    Rect f = RWRectCenteredXInRectScale({{0, title_ ? bottom + 20 : 0}, s}, inner, 0);
    messageLabel_->setFrame(f);
    bottom = f.origin.y + f.size.height;
  }
  if (button_) {
    Rect f = RWRectCenteredXInRectScale({{0, bottom + 30}, button_->frame().size}, inner, 0);
    button_->setFrame(f);
    bottom = f.origin.y + f.size.height;
  }
  c.size.height = bottom;
  container_->setFrame(RWRectCenteredYInRectScale(c, b, 0));
}

BWGoneDarkView::BWGoneDarkView(Rect frame)
    : View({frame.origin, {frame.size.width, std::max(frame.size.height, kMinimumHeight)}}) {
  Color orange = ColorBWAdditions::goneDarkColor();
  orange.alpha = 0.1;
  setBackgroundColor(orange);
  setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth);
  button_ = plat::ui::Button::buttonWithType(plat::ui::Button::kCustom);
  button_->setFrame(bounds());
  button_->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth | plat::ui::autoresizing::kFlexibleHeight);
  // Built on first use and shared by all banners. Only the alpha of the selected-cell colour is
  // used, over black: 0.2 becomes 51. If the bitmap cannot be made, the image is null and stays
  // null for the rest of the run.
  static const plat::image::ImageRef pressed = [] {
    auto bitmap = plat::image::Bitmap::make(1, 1);
    if (!bitmap.ok()) return plat::image::ImageRef();
    const Color c = ColorBWAdditions::cellSelectedBackgroundColor();
    uint8_t* p = bitmap->data();
    const uint8_t a = static_cast<uint8_t>(std::lround(c.alpha * 255));
    p[0] = p[1] = p[2] = 0;
    p[3] = a;
    bitmap->markDirty();
    return plat::image::Image::make(std::move(*bitmap));
  }();
  using namespace plat::ui::controlstate;
  // Highlighted and selected together form a state of their own, so pressing an already selected
  // button needs its own entry.
  for (unsigned state : {kHighlighted, kSelected, kHighlighted | kSelected}) button_->setBackgroundImage(pressed, state);
  button_->addTarget(this, "tapped:", [this](plat::ui::Control&) { tapped(); },
                     plat::ui::controlevent::kPrimaryActionTriggered);
  addSubview(button_);
  auto goneDark = RWImage::imageNamed("goneDark");
  warning_ = View::make<plat::ui::ImageView>();
  warning_->setImage(goneDark ? goneDark->image() : nullptr, "goneDark");
  if (goneDark && goneDark->image()) warning_->setFrame({{0, 0}, goneDark->image()->size()});
  addSubview(warning_);
  label_ = View::make<plat::ui::Label>();
  // The label lies over the button and would otherwise take touches meant for it.
  label_->setUserInteractionEnabled(false);
  label_->setText(RWLocalization::string("GONE_DARK_LEVEL_2"));
  label_->setTextColor({0, 0, 0, 1});
  label_->setNumberOfLines(0);
  label_->setLineBreakMode(plat::ui::LineBreakMode::kWordWrap);
  label_->setBackgroundColor(kClear);
  label_->setFont(FontBWAdditions::bw_preferredFontForTextStyle("caption2", FontBWAdditions::kTraitLooseLeading));
  addSubview(label_);
  observer_ = onSizeCategoryChange([this] {
    label_->setFont(FontBWAdditions::bw_preferredFontForTextStyle("caption2", FontBWAdditions::kTraitLooseLeading));
    setNeedsLayout();
  });
}

BWGoneDarkView::~BWGoneDarkView() { plat::LocalNotificationCenter::shared().removeObserver(observer_); }

// With no living delegate the text becomes empty, replacing the localized default from the
// constructor.
void BWGoneDarkView::willMoveToSuperview() {
  auto d = delegate_.lock();
  label_->setText(d ? d->messageForGoneDarkView(*this) : std::string());
}

// The selection is set before the delegate is told, so the delegate may call deselectButton from
// inside its handler.
void BWGoneDarkView::tapped() {
  button_->setSelected(true);
  if (auto d = delegate_.lock()) d->goneDarkViewTapped();
}

void BWGoneDarkView::deselectButton() { button_->setSelected(false); }

// The text gets the width left after 43 points on the left and 15 on the right; 26 is the 13-point
// margin above and below. Text 40 high gives 66, while text 20 high gives 46 and is raised to 54.
plat::image::Size BWGoneDarkView::sizeThatFits(plat::image::Size size) const {
  const double text = label_->sizeThatFits({size.width - 43 - 15, 0}).height;
  return {size.width, std::max(kMinimumHeight, text + 26)};
}

void BWGoneDarkView::layoutSubviews() {
  const Rect b = bounds();
  const plat::image::Size w = warning_->frame().size;
  // Rounding down keeps the icon on a whole point: a 23-point icon in a 54-point banner gets 15,
  // not 15.5.
  warning_->setFrame({{15, std::floor((b.size.height - w.height) * 0.5)}, w});
  label_->setFrame({{43, 13}, {b.size.width - 43 - 15, b.size.height - 26}});
}

BWNoContentTableViewCell::BWNoContentTableViewCell(std::string reuseIdentifier)
    : BWTableViewCell(plat::ui::TableViewCellStyle::kDefault, std::move(reuseIdentifier)) {
  setPlatformSeparatorInset({});
  setBackgroundColor(kClear);
}

void BWNoContentTableViewCell::setupCell() {
  BWTableViewCell::setupCell();
  messageLabel_ = BWContentUnavailableView::messageLabelWithFrame(bounds());
  messageLabel_->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth | plat::ui::autoresizing::kFlexibleHeight);
  // Undoes the 0.4 of the shared factory.
  messageLabel_->setAlpha(1);
  messageLabel_->setOpaque(true);
  contentView()->addSubview(messageLabel_);
}

void BWNoContentTableViewCell::setColorTheme(const std::optional<BWColorTheme>& theme) {
  theme_ = theme;
  const BWColorTheme* t = ColorBWColorTheme::of(theme_);
  setBackgroundColor(theme && theme->backgroundColor ? *theme->backgroundColor : Color{1, 1, 1, 1});
  if (messageLabel_) messageLabel_->setTextColor(ColorBWColorTheme::secondaryTextColorForTheme(t));
  if (separator()) separator()->setBackgroundColor(ColorBWColorTheme::separatorColorForTheme(t));
}

// The extra 24 points form a strip at the bottom. layoutSubviews subtracts the same 24 when it
// places the label and the separator, so the numbers have to change together.
plat::image::Size BWNoContentTableViewCell::sizeThatFits(plat::image::Size size) const {
  plat::image::Size s = BWTableViewCell::sizeThatFits(size);
  s.height += 24;
  return s;
}

void BWNoContentTableViewCell::layoutSubviews() {
  BWTableViewCell::layoutSubviews();
  if (messageLabel_) {
    Rect f = messageLabel_->frame();
    // Centres the label above the strip: content 84 high and a label 20 high give (84 - 24 - 20) /
    // 2 = 20.
    f.origin.y = (contentView()->frame().size.height - 24 - f.size.height) * 0.5;
    messageLabel_->setFrame(f);
  }
  if (const auto& sep = separator()) {
    const double px = 1 / mainScale();
    const Rect b = bounds();
    const bool regular = traitCollection().horizontalSizeClass == plat::ui::SizeClass::kRegular;
    // A regular width applies both insets. A compact one applies only the left inset, and right to
    // left the line starts at 0, so that gap ends up at the right edge.
    const double x = plat::ui::isRightToLeftLayout() ? (regular ? inset_.right : 0) : inset_.left;
    sep->setFrame({{x, b.size.height - 24 - px}, {b.size.width - inset_.left - (regular ? inset_.right : 0), px}});
  }
}
