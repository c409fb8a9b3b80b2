// BWTVPodcastHeaderView: the head of a TV podcast page: the podcast's title
// (title-2 type, at most two lines, an ellipsis at the end) whose first line
// ends 136 points from the top, and 50 points under its last baseline the
// two-tab section control.
//
// Made with a podcast it only keeps it: setPodcast() shows the title and
// hands the podcast's resolved delete-played setting to the control, as the
// page does after each reload. A pick of a tab tells the delegate (kept
// weakly), also for the tab already shown, then asks for a focus update. The
// header takes the focus exactly when its control does, and prefers it.
// Colours follow the interface style it is in (1 dark). The fitting height
// is rounded up to the device pixel grid of the main screen, whose scale is
// read once per process. Main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/QTV/BWTVPodcastDetailsSectionControl.h"
#include "podcasts/Source/QTV/BWTVPodcastHeaderViewDelegate.h"

namespace plat::ui {
class Control;
}  // namespace plat::ui

class BWTVPodcastHeaderView : public plat::ui::View {
  PLAT_UI_CLASS(BWTVPodcastHeaderView)
 public:
  static constexpr double kTitleFirstLineBottom = 136, kTitleBaselineToControl = 50;
  static constexpr int kTitleLines = 2;

  BWTVPodcastHeaderView() : BWTVPodcastHeaderView(BWPodcast(), nullptr) {}
  BWTVPodcastHeaderView(BWPodcast podcast, BWTVPodcastHeaderViewDelegate* delegate);
  ~BWTVPodcastHeaderView() override;

  const std::shared_ptr<plat::ui::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<BWTVPodcastDetailsSectionControl>& sectionControl() const { return sectionControl_; }
  const BWPodcast& podcast() const { return podcast_; }
  void setPodcast(BWPodcast podcast);
  BWTVPodcastHeaderViewDelegate* delegate() const { return delegate_; }
  void setDelegate(BWTVPodcastHeaderViewDelegate* delegate) { delegate_ = delegate; }

  // The control's selected segment (none: UINT64_MAX).
  uint64_t selectedTab() const;
  void setSelectedTab(uint64_t tab);

  // The control's value-changed action.
  void sectionControlDidChange(plat::ui::Control& sender);
  void updateTextColors();

  // A height rounded up to the main screen's pixel grid.
  static double roundedUpToPixel(double height);

  bool canBecomeFocused() const override;
  std::vector<std::shared_ptr<plat::ui::Responder>> preferredFocusEnvironments() override;
  void interfaceStyleDidChange(int64_t previous) override;
  plat::image::Size sizeThatFits(plat::image::Size size) const override;
  void layoutSubviews() override;

 private:
  void configureSubviews();

  std::shared_ptr<plat::ui::Label> titleLabel_;
  std::shared_ptr<BWTVPodcastDetailsSectionControl> sectionControl_;
  BWPodcast podcast_;
  BWTVPodcastHeaderViewDelegate* delegate_;
};
