// BWDownloadsCancelReusableView: the "Cancel Downloads" bar of the downloads
// list; the screen showing it connects the button's action. Main thread.
#pragma once

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/CollectionReusableView.h"

class BWDownloadsCancelReusableView : public plat::ui::CollectionReusableView {
  PLAT_UI_CLASS(BWDownloadsCancelReusableView)
 public:
  explicit BWDownloadsCancelReusableView(plat::image::Rect frame = {});

  // Made on first use.
  const std::shared_ptr<plat::ui::Button>& cancelAllButton();
  void layoutSubviews() override;

 private:
  std::shared_ptr<plat::ui::Button> cancelAll_;
};
