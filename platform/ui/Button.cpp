/*
 * Keeps titles, colours, images and backgrounds in tables keyed by control state and shows the
 * entries that fit the current state. The table setters and state changes end in refresh(), which
 * picks the entries with pick(), makes the subviews it needs and asks for layout; layoutSubviews()
 * then places them through the rect methods. The image view and label are made on first use, so
 * code that merely looks has to test the members instead of calling titleLabel() or imageView().
 */
#include "platform/ui/Button.h"

#include <cmath>

#include "platform/ui/Font.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(Button, "Control");

Button::Button(image::Rect frame) : Control(frame) {}

std::shared_ptr<Button> Button::buttonWithType(int type) {
  auto b = std::make_shared<Button>();
  b->type_ = type;
  return b;
}

// Looks for the exact state, then disabled, highlighted, selected, then normal; null if none has
// an entry. With entries for normal and selected, the state disabled plus selected gives the
// selected one. The pointer leads into the table, so it must not outlive the entry.
template <typename T>
const T* Button::pick(const std::map<unsigned, T>& table, unsigned state) {
  if (auto it = table.find(state); it != table.end()) return &it->second;
  // A combined state falls back to its most telling single state, then normal.
  for (unsigned single : {controlstate::kDisabled, controlstate::kHighlighted, controlstate::kSelected})
    if (state & single)
      if (auto it = table.find(single); it != table.end()) return &it->second;
  if (auto it = table.find(controlstate::kNormal); it != table.end()) return &it->second;
  return nullptr;
}

void Button::setTitle(const std::string& title, unsigned state) {
  // An empty title is still an entry: the state then shows no title rather than falling back to
  // the normal one.
  titles_[state] = title;
  refresh();
}

std::string Button::titleForState(unsigned state) const {
  const std::string* t = pick(titles_, state);
  return t ? *t : "";
}

void Button::setTitleColor(image::Color color, unsigned state) {
  titleColors_[state] = color;
  refresh();
}

void Button::setImage(image::ImageRef image, unsigned state, std::string name) {
  // A null image is an entry too and hides the normal state's image in this state.
  images_[state] = {std::move(image), std::move(name)};
  refresh();
}

image::ImageRef Button::imageForState(unsigned state) const {
  auto* p = pick(images_, state);
  return p ? p->first : nullptr;
}

void Button::setBackgroundImage(image::ImageRef image, unsigned state, std::string name) {
  backgrounds_[state] = {std::move(image), std::move(name)};
  refresh();
}

image::ImageRef Button::backgroundImageForState(unsigned state) const {
  auto* p = pick(backgrounds_, state);
  return p ? p->first : nullptr;
}

void Button::setContentEdgeInsets(EdgeInsets insets) {
  contentInsets_ = insets;
  setNeedsLayout();
}

const std::shared_ptr<Label>& Button::titleLabel() {
  if (!titleLabel_) {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setTextAlignment(TextAlignment::kCenter);
    addSubview(titleLabel_);
  }
  return titleLabel_;
}

const std::shared_ptr<ImageView>& Button::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<ImageView>();
    addSubview(imageView_);
  }
  return imageView_;
}

void Button::stateChanged() { refresh(); }

void Button::refresh() {
  const unsigned s = state();
  auto* bg = pick(backgrounds_, s);
  if (bg && bg->first) {
    if (!backgroundView_) {
      backgroundView_ = std::make_shared<ImageView>();
      // Index 0 keeps the background beneath the image and title, even when it is made after them.
      insertSubview(backgroundView_, 0);
    }
    backgroundView_->setImage(bg->first, bg->second);
  } else if (backgroundView_) {
    backgroundView_->setImage(nullptr);
  }
  auto* img = pick(images_, s);
  if (img && img->first) imageView()->setImage(img->first, img->second);
  else if (imageView_) imageView_->setImage(nullptr);
  const std::string title = titleForState(s);
  // An existing label is updated for an empty title as well, or it would go on showing the old
  // one.
  if (!title.empty() || titleLabel_) {
    titleLabel()->setText(title);
    const image::Color* c = pick(titleColors_, s);
    titleLabel_->setTextColor(c ? *c : (type_ == kSystem ? tintColor() : image::Color{1, 1, 1, 1}));
  }
  // Set anew on each refresh, so an alpha given to the image view or label from outside does not
  // last.
  const double contentAlpha = isEnabled() ? 1 : kDisabledContentAlpha;
  if (imageView_) imageView_->setAlpha(contentAlpha);
  if (titleLabel_) titleLabel_->setAlpha(contentAlpha);
  setNeedsLayout();
}

image::Rect Button::contentRectForBounds(const image::Rect& b) const {
  // Insets wider than the bounds give a zero size, not a negative one: width 30 with 20 on both
  // sides gives 0.
  return image::makeRect(b.origin.x + contentInsets_.left, b.origin.y + contentInsets_.top,
                         std::max(0.0, b.size.width - contentInsets_.left - contentInsets_.right),
                         std::max(0.0, b.size.height - contentInsets_.top - contentInsets_.bottom));
}

image::Rect Button::imageRectForContentRect(const image::Rect& c) const {
  image::ImageRef img = currentImage();
  if (!img) return image::makeRect(c.origin.x + c.size.width / 2, c.origin.y + c.size.height / 2, 0, 0);
  const image::Size s = img->size();
  double titleWidth = 0;
  if (titleLabel_ && !currentTitle().empty()) titleWidth = titleLabel_->sizeThatFits({0, 0}).width;
  // Image and title are centred as one block. In a content width of 100, an image 20 wide and a
  // title 30 wide start at 25 and 45.
  const double total = s.width + titleWidth;
  return image::makeRect(c.origin.x + (c.size.width - total) / 2, c.origin.y + (c.size.height - s.height) / 2,
                         s.width, s.height);
}

image::Rect Button::titleRectForContentRect(const image::Rect& c) const {
  if (!titleLabel_ || currentTitle().empty()) return {};
  const image::Size t = titleLabel_->sizeThatFits({0, 0});
  const double imageWidth = currentImage() ? currentImage()->size().width : 0;
  const double width = std::min(t.width, c.size.width - imageWidth);
  const double total = imageWidth + width;
  return image::makeRect(c.origin.x + (c.size.width - total) / 2 + imageWidth,
                         c.origin.y + (c.size.height - t.height) / 2, width, t.height);
}

void Button::layoutSubviews() {
  const image::Rect content = contentRectForBounds(bounds());
  // The background takes the full bounds; the insets apply to the image and title alone.
  if (backgroundView_) backgroundView_->setFrame(bounds());
  if (imageView_) imageView_->setFrame(imageRectForContentRect(content));
  if (titleLabel_) titleLabel_->setFrame(titleRectForContentRect(content));
}

image::Size Button::sizeThatFits(image::Size) const {
  double w = 0, h = 0;
  if (auto img = currentImage()) {
    w += img->size().width;
    h = img->size().height;
  }
  if (titleLabel_ && !currentTitle().empty()) {
    const image::Size t = titleLabel_->sizeThatFits({0, 0});
    w += t.width;
    h = std::max(h, t.height);
  }
  // The background is compared with the content before the insets are added: content 50 wide,
  // background 60 and insets of 5 on both sides give 70.
  if (auto bg = backgroundImageForState(state())) {
    w = std::max(w, bg->size().width);
    h = std::max(h, bg->size().height);
  }
  return {w + contentInsets_.left + contentInsets_.right, h + contentInsets_.top + contentInsets_.bottom};
}

uint64_t Button::builtinAccessibilityTraits() {
  // Traits set by hand replace the built-in ones; they are not combined with kButton.
  if (axTraits_) return *axTraits_;
  return Control::builtinAccessibilityTraits() | traits::kButton;
}

void Button::describe(Value::Dict& out) const {
  out["state"] = Value::int64(state());
  if (auto* bg = pick(backgrounds_, state()); bg && bg->first) out["backgroundImage"] = describeImage(bg->first, bg->second);
}

}  // namespace plat::ui
