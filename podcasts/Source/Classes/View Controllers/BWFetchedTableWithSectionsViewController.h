// BWFetchedTableWithSectionsViewController: the base of the sectioned list
// screens: table section i shows the objects of the composite results
// controller's child i.
//
// - Every batch of a child is replayed on the table: inserts and deletes
//   faded, a move as a delete and an insert without animation, an update
//   reconfiguring the row's cell only while the row is on screen; at the end
//   the changed child's section header takes its new title. While changes
//   are user driven (setChangeIsUserDriven(true) and (false) nest as a
//   counter; above 0) the callbacks are dropped whole: the screen changed
//   its table itself.
// - An empty section shows no header (hideHeaderForEmptySection), else the
//   child's title in a "ThinHeaderReuseID" BWTableSectionHeaderView.
// - Refetches go through the first child, which must be a
//   BWGraphstoreResultsController (frc() raises otherwise): not animated,
//   a reload; animated, the objects that left deleted (bottom up) and those
//   that came inserted without animation, the visible cells configured again
//   when members and order changed together; the same objects in another
//   order reload every section with fade; the same list, an empty batch.
// Cells, reuse identifiers and their configuration are subclass hooks.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "podcasts/Source/Classes/Database/FRC/BWCompositeResultsController.h"
#include "podcasts/Source/Classes/Views/BWSectionHeaderView.h"
#include "podcasts/Source/Classes/Views/BWTableView.h"

class BWGraphstoreResultsController;

class BWFetchedTableWithSectionsViewController : public plat::ui::ViewController,
                                                 public BWTableViewDataSource,
                                                 public plat::ui::TableViewDelegate,
                                                 public BWSectionHeaderViewDelegate {
  PLAT_UI_CLASS(BWFetchedTableWithSectionsViewController)
 public:
  using IndexPath = plat::ui::IndexPath;
  using Composite = std::shared_ptr<BWCompositeResultsController>;
  using Sorts = std::vector<plat::objectgraph::SortDescriptor>;
  static constexpr const char* kHeaderReuseIdentifier = "ThinHeaderReuseID";
  static constexpr int64_t kNotFound = 9223372036854775807;
  static constexpr double kDefaultLayoutMargin = 8;

  explicit BWFetchedTableWithSectionsViewController(Composite composite = nullptr);
  // One BWGraphstoreResultsController of these values, alone in a new composite.
  BWFetchedTableWithSectionsViewController(const std::string& entityName, plat::objectgraph::PredicateRef predicate,
                                           Sorts sortDescriptors,
                                           std::optional<std::vector<std::string>> propertyKeys = std::nullopt);
  ~BWFetchedTableWithSectionsViewController() override;

  const Composite& compositeResultsController() const { return composite_; }
  void setCompositeResultsController(Composite composite);
  // The first child; raises std::logic_error when it is not a BWGraphstoreResultsController.
  virtual std::shared_ptr<BWGraphstoreResultsController> frc();

  void setChangeIsUserDriven(bool userDriven) { userDrivenCounter_ += userDriven ? 1 : -1; }
  bool changeIsUserDriven() const { return userDrivenCounter_ > 0; }
  int64_t userDrivenCounter() const { return userDrivenCounter_; }
  bool inSwipeToDeleteMode() const { return inSwipeToDeleteMode_; }
  void setInSwipeToDeleteMode(bool on) { inSwipeToDeleteMode_ = on; }

  // The screen's table (its view, loading it).
  plat::ui::TableView& tableView();

  virtual BWResultsObject objectAtIndexPath(const IndexPath& path) const;
  virtual std::optional<IndexPath> indexPathForObject(const BWResultsObject& object) const;
  std::optional<std::vector<IndexPath>> indexPathsForObject(const BWResultsObject& object) const;
  std::shared_ptr<BWResultsController> controllerForSection(int64_t section) const;
  int64_t sectionForController(const BWResultsController* controller) const;

  // Hooks.
  virtual std::string reuseIdentifierForRow(const IndexPath& path);
  virtual std::shared_ptr<plat::ui::TableViewCell> newCellInstanceWithReuseIdentifier(const std::string& identifier);
  virtual void configureCell(plat::ui::TableViewCell& cell, const BWResultsObject& object, const IndexPath& path);
  virtual bool hideHeaderForEmptySection(int64_t section);
  virtual void contentSizeCategoryDidChange();
  std::optional<plat::ui::EdgeInsets> contentInsetsForSectionHeaderView(BWSectionHeaderView& header) override;
  // The title a section header shows; none hides it.
  virtual std::optional<std::string> titleForSection(int64_t section);

  virtual void refetchWithPredicate(plat::objectgraph::PredicateRef predicate);
  virtual void refetchWithSortDescriptors(Sorts sorts, bool animated);
  virtual void refetchWithPredicate(plat::objectgraph::PredicateRef predicate, Sorts sorts, bool animated);
  virtual void updateTableAnimated(bool animated);

  // The composite's batches (through a forwarder it holds weakly).
  virtual void controllerWillChangeContent(BWResultsController& controller);
  virtual void controllerDidChangeObject(BWResultsController& controller, const BWResultsObject& object,
                                         std::optional<BWIndexPath> indexPath, BWResultsChangeType type,
                                         std::optional<BWIndexPath> newIndexPath);
  virtual void controllerDidChangeContent(BWResultsController& controller);

  // A swipe on one row begins and ends its editing.
  virtual void willBeginEditingRow(const IndexPath& path);
  virtual void didEndEditingRow(const IndexPath& path);

  // Table data source and delegate.
  int64_t numberOfSections(plat::ui::TableView&) override;
  int64_t numberOfRows(plat::ui::TableView&, int64_t section) override;
  std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table, const IndexPath& path) override;
  std::string titleForHeader(plat::ui::TableView&, int64_t section) override;
  plat::ui::ViewRef viewForHeader(plat::ui::TableView& table, int64_t section) override;
  std::optional<double> heightForHeader(plat::ui::TableView&, int64_t section) override;

 protected:
  void loadView() override;
  void viewDidLoad() override;
  // The section's header view on screen, told its current title.
  void reloadHeaderForSection(int64_t section);
  // The visible cells, configured again with their rows' objects.
  void reconfigureVisibleCells();
  static IndexPath toUI(const BWIndexPath& p) { return {int64_t(p.section), int64_t(p.row)}; }

 private:
  class Forwarder;

  int64_t userDrivenCounter_ = 0;
  bool inSwipeToDeleteMode_ = false;
  Composite composite_;
  std::shared_ptr<Forwarder> forwarder_;
  plat::LocalNotificationCenter::Token textSizeToken_ = 0;
};
