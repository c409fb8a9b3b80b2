// BWPodcastDetailHeaderTuckingView: a tucking header holding a search bar
// (white, its placeholder applied from the start) with a hairline at its
// bottom. The cancel button shows while the field is being edited and
// takes the focus away from it. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/SearchBar.h"
#include "platform/ui/View.h"

class BWPodcastDetailHeaderTuckingView : public plat::ui::View, public plat::ui::SearchBarDelegate {
  PLAT_UI_CLASS(BWPodcastDetailHeaderTuckingView)
 public:
  explicit BWPodcastDetailHeaderTuckingView(std::optional<std::string> placeholder = std::nullopt);
  ~BWPodcastDetailHeaderTuckingView() override;

  const std::shared_ptr<plat::ui::SearchBar>& searchBar() const { return searchBar_; }
  const plat::ui::ViewRef& separatorView() const { return separator_; }
  void setPlaceholder(const std::string& placeholder);
  const std::string& placeholder() const { return placeholder_; }

  bool searchBarShouldBeginEditing() { return true; }
  void searchBarTextDidBeginEditing() { searchBar_->setShowsCancelButton(true); }
  void searchBarTextDidEndEditing() { searchBar_->setShowsCancelButton(false); }
  void searchBarCancelButtonClicked(plat::ui::SearchBar& bar) override;

  void layoutSubviews() override;
  plat::image::Size sizeThatFits(plat::image::Size size) const override;

 private:
  std::shared_ptr<plat::ui::SearchBar> searchBar_;
  plat::ui::ViewRef separator_;
  std::string placeholder_;
};
