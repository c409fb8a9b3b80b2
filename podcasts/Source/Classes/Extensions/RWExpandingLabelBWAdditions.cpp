/*
 * Keeps the label's font as one entry of its text attributes: setFont writes it, font reads it
 * back, and the line count uses the line height of that reading. The more button is styled apart
 * from this and must be on the label first, as a label without one is left alone.
 */
#include "podcasts/Source/Classes/Extensions/RWExpandingLabelBWAdditions.h"

#include <cmath>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWExpandingLabel.h"
#include "podcasts/Source/Classes/Views/BWTouchInsetsButton.h"

void RWExpandingLabelBWAdditions::setFont(RWExpandingLabel& label, const plat::ui::Font& font) {
  // Starts from the present attributes so that entries other than the font survive.
  plat::text::Attributes attributes = label.textAttributes().value_or(plat::text::Attributes{});
  attributes[plat::text::kFontAttributeName] = font.toValue();
  label.setTextAttributes(attributes);
  // Copied by value before the label is cleared, so the same text can be set again.
  const std::optional<std::string> text = label.text();
  label.setText(std::nullopt);
  label.setText(text);
}

void RWExpandingLabelBWAdditions::setMoreButtonFont(RWExpandingLabel& label, const plat::ui::Font& font) {
  const auto& button = label.moreButton();
  if (!button) return;
  button->titleLabel()->setFont(font);
  button->sizeToFit();
  if (auto touch = std::dynamic_pointer_cast<BWTouchInsetsButton>(button)) {
    touch->setTouchInsets({-8, -8, -8, -8});
    plat::image::Rect f = touch->frame();
    touch->setFrame({{f.origin.x, f.origin.y + 6}, {f.size.width + 10, f.size.height - 12}});
  }
}

uint64_t RWExpandingLabelBWAdditions::maximumNumberOfLinesThatFitHeight(const RWExpandingLabel& label, double height) {
  const double line = font(label).lineHeight();
  // Keeps the division from a zero line height and the unsigned cast from a negative number.
  if (line <= 0 || height <= 0) return 0;
  return static_cast<uint64_t>(std::floor(height / line));
}

plat::ui::Font RWExpandingLabelBWAdditions::font(const RWExpandingLabel& label) {
  const auto& attributes = label.textAttributes();
  if (!attributes) return plat::ui::Font();
  auto it = attributes->find(plat::text::kFontAttributeName);
  return it == attributes->end() ? plat::ui::Font() : plat::ui::Font::fromValue(it->second);
}
