// BWActivityIndicatorView: the toolkit's spinner in its white styles (own
// style 1 large, any other small), coloured with its tint colour.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/ui/ActivityIndicatorView.h"

class BWActivityIndicatorView : public plat::ui::ActivityIndicatorView {
  PLAT_UI_CLASS(BWActivityIndicatorView)
 public:
  explicit BWActivityIndicatorView(int32_t ownStyle);
  // The toolkit's large white style becomes own style 1, any other 0.
  static std::shared_ptr<BWActivityIndicatorView> withActivityIndicatorStyle(Style style);

  // The tint colour (nothing: the system tint); the spinner follows it.
  const std::optional<plat::image::Color>& tintColor() const { return tint_; }
  void setTintColor(std::optional<plat::image::Color> tint);
  // Stored only.
  int32_t ownStyle() const { return ownStyle_; }
  void setOwnStyle(int32_t style) { ownStyle_ = style; }

 private:
  std::optional<plat::image::Color> tint_;
  int32_t ownStyle_ = 0;
};
