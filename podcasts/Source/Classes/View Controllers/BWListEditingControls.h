// BWListEditingControls: the editing controls the table and collection list
// screens share, owned by each screen: the mark, save, delete and download
// buttons and their bar items, the Done item, the toolbar header, the
// navigation title counting the selection ("ONE_SELECTED_FORMAT",
// "COUNT_SELECTED_FORMAT") with the singular or plural button titles, the
// selection questions (video? all saved?), the mark titles and the mark
// sheet. The screen answers for its selection and objects and runs the
// actions through Owner. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/IndexPath.h"

class BWResultsObject;
class BWToolbar;

namespace plat::ui {
class NavigationItem;
class ViewController;
}  // namespace plat::ui

class BWListEditingControls {
 public:
  class Owner {
   public:
    // The selected paths in the order the screen reads them; none before
    // its view loads.
    virtual std::vector<plat::ui::IndexPath> editingSelection() = 0;
    virtual BWResultsObject editingObjectAtIndexPath(const plat::ui::IndexPath& path) = 0;
    // The buttons' and Done's actions.
    virtual void markButtonTapped() = 0;
    virtual void saveButtonTapped() = 0;
    virtual void removeSelectedItems() = 0;
    virtual void downloadAll() = 0;
    virtual void finishEditing() = 0;
    // The mark sheet's choice (its cancel runs nothing).
    virtual void markSelectedItems(bool played) = 0;

   protected:
    ~Owner() = default;
  };

  struct Options {
    // Whether an episode of external type counts as saved.
    bool externalCountsAsSaved = false;
  };

  BWListEditingControls(plat::ui::ViewController& screen, Owner& owner, Options options);
  BWListEditingControls(const BWListEditingControls&) = delete;
  BWListEditingControls& operator=(const BWListEditingControls&) = delete;

  const std::shared_ptr<plat::ui::Button>& markButton();
  const std::shared_ptr<plat::ui::Button>& saveButton();
  const std::shared_ptr<plat::ui::Button>& deleteButton();
  const std::shared_ptr<plat::ui::Button>& downloadButton();
  const plat::ui::BarButtonItemRef& doneButtonItem();
  const plat::ui::BarButtonItemRef& markButtonItem();
  const plat::ui::BarButtonItemRef& saveButtonItem();
  const plat::ui::BarButtonItemRef& deleteButtonItem();
  // Made on first use.
  const std::shared_ptr<BWToolbar>& toolbarHeader();
  const std::shared_ptr<BWToolbar>& existingToolbarHeader() const { return toolbarHeader_; }
  // Replaces the header with a fresh one.
  const std::shared_ptr<BWToolbar>& renewToolbarHeader();
  // A button of the house style titled with the key's text.
  static std::shared_ptr<plat::ui::Button> makeButton(const std::string& key);

  // Sets the title for n selected while editing (the screen's own title
  // otherwise), the singular or plural button titles, and enables the mark
  // and delete buttons exactly when n > 0.
  void updateTitleAndButtons(plat::ui::NavigationItem& item, uint64_t n, bool editing, const std::string& title);
  // n > 0, saving is supported and the selection is not entirely saved.
  bool canSaveSelection(uint64_t n);

  bool isEntireSelectionSaved();
  bool isSelectedMediaTypeVideo();
  std::string markAsPlayedTitleForCount(uint64_t count);
  std::string markAsUnplayedTitleForCount(uint64_t count);

  // Shows played, unplayed (when titled) and cancel; the screen answers a
  // shown sheet first.
  void presentMarkSheet(const std::string& playedTitle, const std::optional<std::string>& unplayedTitle);
  // Answers a shown sheet with its cancel action.
  void dismissMarkSheet(size_t cancelIndex);
  uint64_t markSheetId() const { return markSheetId_; }

 private:
  plat::ui::ViewController& screen_;
  Owner& owner_;
  Options options_;
  std::shared_ptr<plat::ui::Button> markButton_, saveButton_, deleteButton_, downloadButton_;
  plat::ui::BarButtonItemRef doneItem_, markItem_, saveItem_, deleteItem_;
  std::shared_ptr<BWToolbar> toolbarHeader_;
  uint64_t markSheetId_ = 0;
};
