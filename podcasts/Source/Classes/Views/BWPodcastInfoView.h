// BWPodcastInfoView: a compact, centred summary of one podcast for the top of
// its settings screen: artwork, title, author, a hairline, a four-line
// description that a tap expands (for good), and a hairline just below its
// bounds. Each layout sizes the view to its content and tells the delegate,
// which reads the new height from the frame. It reports itself as the page
// "PodcastDetails".
//
// A uuid without a podcast gives empty texts and no artwork; the layout
// still reports its height. Main thread; the library is read on its
// main-queue context.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/value/Value.h"

class RWExpandingLabel;
class BWPodcastInfoView;

class BWPodcastInfoViewDelegate {
 public:
  virtual ~BWPodcastInfoViewDelegate() = default;
  // After every layout.
  virtual void podcastInfoViewDidExpand(BWPodcastInfoView& view) = 0;
  // Once, when a tap expanded the description.
  virtual void podcastInfoViewWasTapped(BWPodcastInfoView& view) = 0;
};

class BWPodcastInfoView : public plat::ui::View {
  PLAT_UI_CLASS(BWPodcastInfoView)
 public:
  static constexpr double kSideInset = 15, kArtworkSide = 240;
  static constexpr uint64_t kCollapsedLines = 4;

  explicit BWPodcastInfoView(std::string podcastUuid);
  ~BWPodcastInfoView() override;

  const std::weak_ptr<BWPodcastInfoViewDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<BWPodcastInfoViewDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::string& podcastUuid() const { return podcastUuid_; }
  void setPodcastUuid(std::string uuid) { podcastUuid_ = std::move(uuid); }
  const std::shared_ptr<plat::ui::ImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<plat::ui::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<plat::ui::Label>& authorLabel() const { return authorLabel_; }
  const plat::ui::ViewRef& separatorBelowAuthor() const { return separatorBelowAuthor_; }
  const std::shared_ptr<plat::ui::Button>& settingsButton() const { return settingsButton_; }
  void setSettingsButton(std::shared_ptr<plat::ui::Button> button);
  const std::shared_ptr<plat::ui::Button>& shareButton() const { return shareButton_; }
  void setShareButton(std::shared_ptr<plat::ui::Button> button);
  const std::shared_ptr<RWExpandingLabel>& descriptionView() const { return descriptionView_; }
  const plat::ui::ViewRef& bottomSeparator() const { return bottomSeparator_; }
  // The margins the description keeps inside the side insets (none on the
  // TV's canvas, which has no readable-width guide).
  const plat::ui::EdgeInsets& layoutMargins() const { return margins_; }
  void setLayoutMargins(plat::ui::EdgeInsets margins) { margins_ = margins; }

  // Reads the podcast and shows it.
  void update();
  void contentSizeCategoryDidChange();
  // The description's tap: expands a collapsed description, lays out and
  // tells the delegate; nothing once expanded.
  void descriptionViewTapped();

  std::string metricsName() const { return "PodcastDetails"; }
  plat::ValueRef metricsContentIdentifier() const;

  void layoutSubviews() override;

 private:
  void addSubviews();
  void updateFonts();

  std::weak_ptr<BWPodcastInfoViewDelegate> delegate_;
  std::string podcastUuid_;
  std::shared_ptr<plat::ui::ImageView> imageView_;
  std::shared_ptr<plat::ui::Label> titleLabel_;
  std::shared_ptr<plat::ui::Label> authorLabel_;
  plat::ui::ViewRef separatorBelowAuthor_;
  std::shared_ptr<plat::ui::Button> settingsButton_;
  std::shared_ptr<plat::ui::Button> shareButton_;
  std::shared_ptr<RWExpandingLabel> descriptionView_;
  plat::ui::ViewRef bottomSeparator_;
  plat::ui::EdgeInsets margins_;
  uint64_t textSizeToken_ = 0;
};
