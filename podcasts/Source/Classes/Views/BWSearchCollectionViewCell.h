// BWSearchCollectionViewCell: a collection cell carrying a search bar that
// may live elsewhere too (a header): it takes the bar back at each layout,
// as tall as its content, as wide in a compact width and 320 points wide,
// centred, otherwise. Editing changes nothing. Main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/SearchBar.h"

class BWSearchCollectionViewCell : public plat::ui::CollectionViewCell {
  PLAT_UI_CLASS(BWSearchCollectionViewCell)
 public:
  static constexpr double kRegularBarWidth = 320;

  using CollectionViewCell::CollectionViewCell;

  static double searchCellHeight() { return 44; }
  const std::shared_ptr<plat::ui::SearchBar>& searchBar() const { return searchBar_; }
  void setSearchBar(std::shared_ptr<plat::ui::SearchBar> bar);
  bool isEditing() const { return editing_; }
  void setEditing(bool, bool) {}
  // Stored for the screens.
  uint64_t style() const { return style_; }
  void setStyle(uint64_t style) { style_ = style; }

  void layoutSubviews() override;

 private:
  std::shared_ptr<plat::ui::SearchBar> searchBar_;
  bool editing_ = false;
  uint64_t style_ = 0;
};
