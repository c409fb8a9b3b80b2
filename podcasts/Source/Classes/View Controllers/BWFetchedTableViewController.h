// BWFetchedTableViewController: a table screen over one fetch from the
// library: an entity, an optional predicate, sort descriptors and an
// optional section key path, fetched by one fetched-results controller on
// the library's main-queue context. Subclasses supply the cells.
//
// - Nothing is fetched at creation: the controller is made and fetched when
//   the view first appears (or restorable state is decoded); a refetch
//   before then only stores the new predicate and sort descriptors.
// - The controller's batches are applied to the table row by row without
//   animation, unless changes are user driven: setChangeIsUserDriven(true)
//   and (false) nest as a counter, and while it is above 0 the screen makes
//   its table changes itself. Updates reconfigure only rows on screen.
// - A refetch (a new predicate or order) is a reload, or, animated, the
//   rows that left and entered the result deleted and inserted with
//   rowAnimation (the same list: an empty batch; the same objects in another
//   order: the sections reloaded with fade). Animated with more than one
//   section, it reloads the table; after an animated batch the visible cells
//   are configured again, so rows that stayed show their new objects. A
//   changed section key path replaces the controller (animated: every old
//   section deleted and the new ones inserted, with fade).
// - Sections: the results grouped by consecutive values of the section key
//   path (the sort must group them); the library's fetched-results
//   controller keeps one list, so a sectioned screen reloads at each batch
//   instead of following it row by row.
// - A failed fetch is logged (ErrorBWAdditions, not raised: this runs on the
//   main queue, where a raise would end the process); the screen then keeps
//   no controller and shows no rows.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/objectgraph/FetchedResultsController.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class BWFetchedTableViewController : public plat::ui::ViewController,
                                     public plat::ui::TableViewDataSource,
                                     public plat::ui::TableViewDelegate,
                                     public plat::objectgraph::FetchedResultsControllerDelegate {
  PLAT_UI_CLASS(BWFetchedTableViewController)
 public:
  using ObjectRef = plat::objectgraph::ObjectRef;
  using IndexPath = plat::ui::IndexPath;
  using PredicateRef = plat::objectgraph::PredicateRef;
  using Sorts = std::vector<plat::objectgraph::SortDescriptor>;
  using FRC = plat::objectgraph::FetchedResultsController;
  static constexpr const char* kTableRestorationIdentifier = "FetchedResultsTableView";

  explicit BWFetchedTableViewController(std::string entityName, PredicateRef predicate = nullptr, Sorts sorts = {});
  ~BWFetchedTableViewController() override;

  const std::string& fetchEntityName() const { return entityName_; }
  void setFetchEntityName(std::string name) { entityName_ = std::move(name); }
  const PredicateRef& fetchPredicate() const { return predicate_; }
  void setFetchPredicate(PredicateRef predicate) { predicate_ = std::move(predicate); }
  const Sorts& sortDescriptors() const { return sorts_; }
  void setSortDescriptors(Sorts sorts) { sorts_ = std::move(sorts); }
  const std::string& sectionName() const { return sectionName_; }
  void setSectionName(std::string name) { sectionName_ = std::move(name); }
  plat::ui::TableViewRowAnimation rowAnimation() const { return rowAnimation_; }
  void setRowAnimation(plat::ui::TableViewRowAnimation animation) { rowAnimation_ = animation; }
  const std::string& sectionNameKeyPath() const { return sectionNameKeyPath_; }
  void setSectionNameKeyPath(std::string keyPath) { sectionNameKeyPath_ = std::move(keyPath); }
  const std::shared_ptr<FRC>& frc() const { return frc_; }
  void setFrc(std::shared_ptr<FRC> frc);
  bool inSwipeToDeleteMode() const { return inSwipeToDeleteMode_; }
  void setInSwipeToDeleteMode(bool on) { inSwipeToDeleteMode_ = on; }

  // The screen's table (its view).
  plat::ui::TableView& tableView();

  void initializeFrc();
  virtual plat::objectgraph::FetchRequest fetchRequestInManagedObjectContext(plat::objectgraph::ObjectContext& ctx);

  void setChangeIsUserDriven(bool userDriven) { userDrivenCounter_ += userDriven ? 1 : -1; }
  bool changeIsUserDriven() const { return userDrivenCounter_ > 0; }
  int64_t userDrivenCounter() const { return userDrivenCounter_; }

  void refetchWithPredicate(PredicateRef predicate);
  void refetchWithSortDescriptors(Sorts sorts, bool animated);
  void refetchWithPredicate(PredicateRef predicate, Sorts sorts, bool animated);
  bool hasSectionNameKeyPathChanged() const;
  void reloadVisibleCellsWithAnimation(plat::ui::TableViewRowAnimation animation);

  // The object at a table index path (none outside the results).
  ObjectRef objectAtIndexPath(const IndexPath& path) const;
  std::optional<IndexPath> indexPathForObject(const ObjectRef& object) const;
  std::vector<ObjectRef> fetchedObjects() const;

  // Hooks for subclasses.
  virtual std::string reuseIdentifierForRow(const IndexPath& path);
  virtual std::shared_ptr<plat::ui::TableViewCell> newCellInstanceWithReuseIdentifier(const std::string& identifier);
  virtual void configureCell(plat::ui::TableViewCell& cell, const ObjectRef& object, const IndexPath& path);

  // The refresh control lives on the table; replacing a refreshing one ends it first.
  std::shared_ptr<plat::ui::RefreshControl> refreshControl();
  void setRefreshControl(std::shared_ptr<plat::ui::RefreshControl> control);

  // A swipe to delete on one row begins and ends.
  void willBeginEditingRow(const IndexPath& path);
  void didEndEditingRow(const IndexPath& path);

  // Table data source.
  int64_t numberOfSections(plat::ui::TableView&) override;
  int64_t numberOfRows(plat::ui::TableView&, int64_t section) override;
  std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table, const IndexPath& path) override;
  void commitEditing(plat::ui::TableView&, plat::ui::TableViewCellEditingStyle style, const IndexPath& path) override;

  // Results controller delegate.
  void controllerWillChangeContent(FRC& controller) override;
  void controllerDidChangeObject(FRC& controller, const ObjectRef& object,
                                 std::optional<plat::objectgraph::IndexPath> indexPath,
                                 plat::objectgraph::ResultsChangeType type,
                                 std::optional<plat::objectgraph::IndexPath> newIndexPath) override;
  void controllerDidChangeContent(FRC& controller) override;

  void encodeRestorableState(plat::Value::Dict& out) override;
  void decodeRestorableState(const plat::ValueRef& state) override;

 protected:
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // After an object change was handled (also while user driven).
  virtual void didHandleChangedObject(const ObjectRef& object, plat::objectgraph::ResultsChangeType type) {
    (void)object;
    (void)type;
  }
  // After a batch ended (also while user driven).
  virtual void didHandleChangeContent() {}

 private:
  struct Section {
    std::string name;
    size_t start = 0, count = 0;
  };
  void updateTableAnimated(bool animated);
  void regroup();
  std::shared_ptr<FetchedResultsControllerDelegate> delegateRef();
  void reportFailure(const plat::Status& status);
  static plat::ui::IndexPath tablePath(const plat::objectgraph::IndexPath& p) {
    return {int64_t(p.section), int64_t(p.row)};
  }

  int64_t userDrivenCounter_ = 0;
  plat::ui::BarButtonItemRef editButtonItem_;
  bool inSwipeToDeleteMode_ = false;
  std::string entityName_;
  PredicateRef predicate_;
  Sorts sorts_;
  std::string sectionName_;
  plat::ui::TableViewRowAnimation rowAnimation_ = plat::ui::TableViewRowAnimation::kFade;
  std::shared_ptr<FRC> frc_;
  std::string sectionNameKeyPath_;
  std::string frcSectionNameKeyPath_;  // the key path the controller was made with
  std::vector<Section> sections_;
};
