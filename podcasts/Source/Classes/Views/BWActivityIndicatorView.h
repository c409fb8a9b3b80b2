// BWActivityIndicatorView: the toolkit's spinner in its white styles (own
// style 1 large, any other small), coloured with its tint colour, which it
// follows (set on it or inherited).
#pragma once

#include <cstdint>

#include "platform/ui/ActivityIndicatorView.h"

class BWActivityIndicatorView : public plat::ui::ActivityIndicatorView {
  PLAT_UI_CLASS(BWActivityIndicatorView)
 public:
  explicit BWActivityIndicatorView(int32_t ownStyle);
  // The toolkit's large white style becomes own style 1, any other 0.
  static std::shared_ptr<BWActivityIndicatorView> withActivityIndicatorStyle(Style style);

  void tintColorDidChange() override;
  // Stored only.
  int32_t ownStyle() const { return ownStyle_; }
  void setOwnStyle(int32_t style) { ownStyle_ = style; }

 private:
  int32_t ownStyle_ = 0;
};
