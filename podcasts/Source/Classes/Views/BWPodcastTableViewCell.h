// BWPodcastTableViewCell: a podcast row: artwork (from the image store,
// loaded in the background), the title, the unplayed-count line and a badge
// with the new-episode count or, for a podcast gone dark, the gone-dark
// symbol. Artwork that arrives for a key the cell no longer wants (the cell
// was reused meanwhile) is dropped. Main thread.
#pragma once

#include <string>

#include "podcasts/Source/Classes/Views/BWPodcastBaseTableViewCell.h"
#include "podcasts/Source/Classes/Views/BWPodcastTableViewCellDetailView.h"

class BWPodcast;

class BWPodcastTableViewCell : public BWPodcastBaseTableViewCell {
  PLAT_UI_CLASS(BWPodcastTableViewCell)
 public:
  explicit BWPodcastTableViewCell(plat::ui::TableViewCellStyle style = plat::ui::TableViewCellStyle::kDefault,
                                  std::string reuseIdentifier = "");

  static Size detailViewSize(Size size) { return BWPodcastTableViewCellDetailView::estimatedSize(size); }
  static Size sizeThatFitsWithLayoutMargins(Size size, const plat::ui::EdgeInsets& tableMargins) {
    return BWPodcastBaseTableViewCell::sizeThatFitsWithLayoutMargins(size, tableMargins,
                                                                     &BWPodcastTableViewCell::detailViewSize);
  }

  plat::ui::ViewRef detailContentView() override;
  const std::shared_ptr<BWPodcastTableViewCellDetailView>& podcastDetailView();

  // On the main queue context's queue (the main thread).
  virtual void updateWithPodcast(const BWPodcast& podcast);
  void beginLoadingArtworkForKey(const std::string& key);
  static std::string stringForDetailLabelWithPodcast(const BWPodcast& podcast);
  const std::string& podcastKey() const { return podcastKey_; }

  void prepareForReuse() override;

 private:
  std::shared_ptr<BWPodcastTableViewCellDetailView> detail_;
  std::string podcastKey_;
};
