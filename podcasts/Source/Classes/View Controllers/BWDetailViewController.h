// BWDetailViewController: a podcast header above a hosted episode list, in
// a wide style (the header a fixed view above the list: laid out 190 points
// high first, then at the height it chose, the list right under it) or a
// narrow one (forcePhoneStyle or horizontally compact: the header is the
// list table's header and scrolls with it).
//
// The screen follows the list's editing: its right item is the list's done
// button while editing, the header hides while editing (not for a swipe),
// and on compact widths the header is disabled while editing. Subclasses
// make the list (newListController; the base raises "BWAbstractClass").
// Main thread only.
#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "platform/image/Image.h"
#include "platform/ui/ViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWEpisodeListViewController.h"
#include "podcasts/Source/Classes/Views/BWPodcastHeaderView.h"

class BWDetailViewController;

class BWDetailViewControllerDelegate {
 public:
  virtual ~BWDetailViewControllerDelegate() = default;
  virtual void detailViewControllerDidChangeEditing(BWDetailViewController&, bool editing, bool animated) = 0;
};

class BWDetailViewController : public plat::ui::ViewController,
                               public BWPodcastHeaderDelegate,
                               public BWEpisodeListViewControllerDelegate {
  PLAT_UI_CLASS(BWDetailViewController)
 public:
  static constexpr double kWideHeaderFirstHeight = 190;
  static constexpr float kNotMeasured = std::numeric_limits<float>::min();

  BWDetailViewController();
  ~BWDetailViewController() override;

  const std::string& podcastUuid() const { return podcastUuid_; }
  void setPodcastUuid(std::string uuid) { podcastUuid_ = std::move(uuid); }
  const plat::image::ImageRef& podcastImage() const { return podcastImage_; }
  void setPodcastImage(plat::image::ImageRef image) { podcastImage_ = std::move(image); }
  const std::shared_ptr<BWPodcastHeaderView>& headerView() const { return headerView_; }
  const std::shared_ptr<BWEpisodeListViewController>& detailListViewController() const { return list_; }
  const plat::ui::ViewRef& headerSeparatorView() const { return separator_; }
  std::shared_ptr<BWDetailViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<BWDetailViewControllerDelegate> d) { delegate_ = std::move(d); }
  bool headerHidden() const { return headerHidden_; }
  void setHeaderHidden(bool hidden) { headerHidden_ = hidden; }
  bool forcePhoneStyle() const { return forcePhoneStyle_; }
  void setForcePhoneStyle(bool force) { forcePhoneStyle_ = force; }
  float topLayoutGuideLength() const { return topLayoutGuideLength_; }
  void setTopLayoutGuideLength(float length);

  bool usePad() const;
  bool isHorizontallyCompact() const;
  virtual std::shared_ptr<BWEpisodeListViewController> newListController();
  int32_t detailHeaderMode() const { return BWPodcastHeaderView::kFeedMode; }
  plat::image::Size imageSize() const;
  bool showBottomToolbarInsteadOfDetailHeader() const;
  void updateHeaderView();
  void layoutTopAndBottomButtonBars();
  void adjustScrollViewOffset();
  // The length of the top guide (no bars on this toolkit's canvas: 0).
  virtual float measuredTopLayoutGuideLength() const { return 0; }
  void viewDidLayoutSubviews();

  // Header delegate.
  bool detailHeaderHasDisclosureButton(BWPodcastHeaderView&) override { return !usePad(); }
  void detailHeaderDisclosureButtonTapped(BWPodcastHeaderView&) override {}
  // List delegate.
  void detailListControllerDidChangeEditing(BWEpisodeListViewController& list, bool editing, bool animated) override;

  void setEditing(bool editing, bool animated) override;
  void viewWillTransitionToSize(plat::image::Size size, plat::ui::TransitionCoordinator& coordinator) override;

 protected:
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

 private:
  std::string podcastUuid_;
  plat::image::ImageRef podcastImage_;
  std::shared_ptr<BWPodcastHeaderView> headerView_;
  std::shared_ptr<BWEpisodeListViewController> list_;
  plat::ui::ViewRef separator_, behindNavView_;
  std::weak_ptr<BWDetailViewControllerDelegate> delegate_;
  bool headerHidden_ = false, forcePhoneStyle_ = false;
  float topLayoutGuideLength_ = kNotMeasured;
};
