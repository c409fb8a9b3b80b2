// BWFetchedCollectionWithSectionsViewController: the base of the
// application's collection screens: section i shows the objects of the
// composite results controller's child i.
//
// The screen reads only its own snapshot (sections), rebuilt by
// reloadDataSource: a copy of each child's objects, absent placeholders for
// a BWNullResultsController's rows. The children's change passes are
// gathered (overlapping passes share one change list, passes one after the
// other get one each) and applied at the end of the outermost pass as one
// batch of the collection view, inside which the snapshot is taken again.
// The batch is animated unless it fills an empty section, empties one, or
// holds no change. Updates of visible items reconfigure their cells at
// once; the others are recorded and reconfigured inside the batch at the
// updated object's path in the new snapshot (the old path may hold another
// object once earlier items come or go). Inside the batch the collection
// view still keys its cells by the old paths, so a cell is handed to the
// hook only where the path did not change; elsewhere the hook gets no cell
// and the item's cell is made afresh when it shows. Sections are never
// inserted or deleted: an empty one keeps its place, its header of zero
// size unless hideHeaderForEmptySection says otherwise.
//
// The change callbacks hold the screen's own recursive lock for their whole
// run, the batch included. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/ViewController.h"
#include "podcasts/Source/Classes/Database/FRC/BWCompositeResultsController.h"
#include "podcasts/Source/Classes/Views/BWCollectionView.h"
#include "podcasts/Source/Classes/Views/BWSectionHeaderView.h"

// The change lists of one pass: "BWFRCDeletions" (old paths),
// "BWFRCInsertions" (new paths), "BWFRCMoves" (old, new) and
// "BWFRCUpdates" (old paths), with the updated objects beside the updates.
struct BWFRCChanges {
  using Path = plat::ui::IndexPath;
  std::vector<Path> deletions, insertions;
  std::vector<std::pair<Path, Path>> moves;
  std::vector<Path> updates;
  std::vector<BWResultsObject> updatedObjects;
};

class BWFetchedCollectionWithSectionsViewController : public plat::ui::ViewController,
                                                      public plat::ui::CollectionViewDataSource,
                                                      public BWCollectionViewDelegate,
                                                      public plat::ui::CollectionViewDelegateFlowLayout,
                                                      public BWSectionHeaderViewDelegate {
  PLAT_UI_CLASS(BWFetchedCollectionWithSectionsViewController)
 public:
  using IndexPath = plat::ui::IndexPath;
  static constexpr const char* kDefaultCellIdentifier =
      "kBWFetchedCollectionWithSectionsViewControllerDefaultCellIdentifier";
  static constexpr const char* kDefaultHeaderIdentifier =
      "kBWFetchedCollectionWithSectionsViewControllerDefaultHeaderIdentifier";

  // A new BWCollectionViewFlowLayout.
  explicit BWFetchedCollectionWithSectionsViewController(
      std::shared_ptr<BWCompositeResultsController> composite = nullptr);
  BWFetchedCollectionWithSectionsViewController(std::shared_ptr<plat::ui::CollectionViewLayout> layout,
                                                std::shared_ptr<BWCompositeResultsController> composite);
  ~BWFetchedCollectionWithSectionsViewController() override;

  // Made (empty) on first use when none was set.
  const std::shared_ptr<BWCompositeResultsController>& compositeResultsController();
  void setCompositeResultsController(std::shared_ptr<BWCompositeResultsController> composite);
  // The collection view, loading the view.
  std::shared_ptr<plat::ui::CollectionView> collectionView();
  const std::shared_ptr<plat::ui::CollectionViewLayout>& collectionViewLayout() const { return layout_; }
  const std::shared_ptr<plat::ui::RefreshControl>& refreshControl() const { return refreshControl_; }
  void setRefreshControl(std::shared_ptr<plat::ui::RefreshControl> control) { refreshControl_ = std::move(control); }

  // The snapshot.
  const std::vector<std::vector<BWResultsObject>>& sections() const { return sections_; }
  virtual void reloadDataSource();
  BWResultsObject objectAtIndexPath(const IndexPath& indexPath) const;
  std::vector<IndexPath> indexPathsForObject(const BWResultsObject& object) const;
  std::optional<IndexPath> indexPathForObject(const BWResultsObject& object) const;
  uint64_t frcState() const { return frcState_; }
  // The pass being gathered; none between passes.
  const std::optional<BWFRCChanges>& frcChanges() const { return changes_; }

  // Hooks.
  virtual std::string reuseIdentifierForItemAtIndexPath(const IndexPath& indexPath);
  // The cell may be none (see above).
  virtual void configureCell(plat::ui::CollectionView&, plat::ui::CollectionViewCell*, const BWResultsObject&,
                             const IndexPath&) {}
  virtual void configureReusableView(plat::ui::CollectionView& view, plat::ui::CollectionReusableView& reusable,
                                     const std::string& kind, const IndexPath& indexPath);
  virtual std::optional<std::string> titleForHeaderInSection(plat::ui::CollectionView& view, int64_t section);
  virtual bool hideHeaderForEmptySection(int64_t section);
  virtual void willUpdateCollectionView(const BWFRCChanges&) {}
  virtual void didUpdateCollectionView(const BWFRCChanges&) {}
  // The collection view made when the view loads: a BWCollectionView.
  virtual std::shared_ptr<plat::ui::CollectionView> makeCollectionView(
      plat::image::Rect frame, std::shared_ptr<plat::ui::CollectionViewLayout> layout);
  virtual void registerCollectionViewClasses();

  // The end of a pass, and the batch.
  static bool updatesContainsInsertSection(const BWFRCChanges& changes, const std::vector<uint64_t>& sectionCounts);
  static bool updatesContainsDeleteSection(const BWFRCChanges& changes, std::vector<uint64_t>& sectionCounts);
  static bool updatesContainChanges(const BWFRCChanges& changes);
  void updateCollectionViewForUpdates(const BWFRCChanges& changes, bool animated);

  // The results controllers' delegate (through a forwarder the composite holds).
  void controllerWillChangeContent(BWResultsController& controller);
  void controllerDidChangeObject(BWResultsController& controller, const BWResultsObject& object,
                                 std::optional<BWIndexPath> indexPath, BWResultsChangeType type,
                                 std::optional<BWIndexPath> newIndexPath);
  void controllerDidChangeContent(BWResultsController& controller);

  // Collection data source and flow delegate.
  int64_t numberOfSections(plat::ui::CollectionView&) override;
  int64_t numberOfItems(plat::ui::CollectionView&, int64_t section) override;
  std::shared_ptr<plat::ui::CollectionViewCell> cellForItem(plat::ui::CollectionView& view,
                                                            const IndexPath& indexPath) override;
  std::shared_ptr<plat::ui::CollectionReusableView> viewForSupplementaryElement(plat::ui::CollectionView& view,
                                                                                const std::string& kind,
                                                                                const IndexPath& indexPath) override;
  std::optional<plat::image::Size> referenceSizeForHeader(plat::ui::CollectionView& view,
                                                          plat::ui::CollectionViewFlowLayout&,
                                                          int64_t section) override;

  void loadView() override;
  void viewDidLoad() override;

 private:
  class Forwarder;
  void updateCollectionViewForUpdates(const BWFRCChanges& changes);

  std::shared_ptr<plat::ui::CollectionViewLayout> layout_;
  std::shared_ptr<BWCompositeResultsController> composite_;
  std::shared_ptr<Forwarder> forwarder_;
  std::shared_ptr<plat::ui::RefreshControl> refreshControl_;
  std::vector<std::vector<BWResultsObject>> sections_;
  std::optional<BWFRCChanges> changes_;
  uint64_t frcState_ = 0;
  std::recursive_mutex lock_;
};
