// BWTVEpisodeListHeaderView: the optional table header of a TV episode list:
// a title (headline), a count line (caption 1) and an updated line (callout)
// over a row of the episode action controller's buttons. Its owner fills the
// labels; theme 1 is dark (white text, dark buttons), any other light. The
// title's first baseline lies 100 points from the top, the count 8 under the
// title, the buttons 24 under the updated line down to the bottom; the view
// does not clip, so the buttons' boxes may reach past it. Children are made
// on first use. Main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "podcasts/Source/QTV/BWTVButtonsArrayView.h"

class BWEpisodeActionController;

class BWTVEpisodeListHeaderView : public plat::ui::View {
  PLAT_UI_CLASS(BWTVEpisodeListHeaderView)
 public:
  static constexpr double kTitleFirstBaseline = 100, kTitleToCount = 8, kUpdatedToButtons = 24, kBottom = 40,
                          kLeft = 8;

  explicit BWTVEpisodeListHeaderView(plat::image::Rect frame = {});

  uint64_t theme() const { return theme_; }
  void setTheme(uint64_t theme);
  const std::shared_ptr<plat::ui::Label>& titleLabel();
  const std::shared_ptr<plat::ui::Label>& countLabel();
  const std::shared_ptr<plat::ui::Label>& updatedLabel();
  const std::shared_ptr<BWEpisodeActionController>& actionController() const { return actionController_; }
  void setActionController(std::shared_ptr<BWEpisodeActionController> controller);
  const std::shared_ptr<BWTVButtonsArrayView>& buttonsArrayView();

  std::shared_ptr<plat::ui::View> preferredFocusedView();
  std::vector<std::shared_ptr<plat::ui::Responder>> preferredFocusEnvironments() override;
  plat::image::Size sizeThatFits(plat::image::Size size) const override;
  void layoutSubviews() override;

 private:
  void configureSubviews();
  static std::shared_ptr<plat::ui::Label> makeLabel(const char* style);

  uint64_t theme_ = 0;
  std::shared_ptr<plat::ui::Label> titleLabel_, countLabel_, updatedLabel_;
  std::shared_ptr<BWEpisodeActionController> actionController_;
  std::shared_ptr<BWTVButtonsArrayView> buttonsArrayView_;
};
