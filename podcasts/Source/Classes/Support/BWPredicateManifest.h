// BWPredicateManifest: an episode-list queue filled from a live fetch of
// the library and following it while it plays.
//
// Nothing is fetched until load() runs _load on the playback queue: the
// fetched-results controller is made then, in the library's background
// context. Each refetch fetches with the tracked predicate augmented
// (_augmentPredicate: episodes of deleted feeds only while downloaded; the
// episode playing, or the initial one, always; never hidden podcasts,
// external episodes, or explicit ones under restrictions) and applies the
// result. Membership and order changes the controller reports (inserts,
// deletes, moves; not updates) are applied on the playback queue: the old
// and new uuid lists are compared, the current row is followed through the
// changes (BWIndexPathShifter), and the current item object is kept. An
// explicitSortOrder, when set, orders the queue; the fetch then only decides
// which of its uuids are in it. "BWAppDelegateExplicitContentAllowedChanged"
// refetches.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/objectgraph/FetchRequest.h"
#include "platform/objectgraph/FetchedResultsController.h"
#include "podcasts/Source/Classes/Database/FRC/BWResultsChangeGenerator.h"
#include "podcasts/Source/Classes/Support/BWBaseEpisodeListManifest.h"
#include "podcasts/Source/Classes/Utility/BWIndexPathShifter.h"

class BWAllPropertyChangesQueryObserver;
class BWManagedObjectContext;

class BWPredicateManifest : public BWBaseEpisodeListManifest,
                            public plat::objectgraph::FetchedResultsControllerDelegate,
                            public BWResultsChangeGeneratorDelegate {
 public:
  using PredicateRef = plat::objectgraph::PredicateRef;
  using Sorts = std::vector<plat::objectgraph::SortDescriptor>;
  static constexpr const char* kExplicitContentAllowedChangedNotification = "BWAppDelegateExplicitContentAllowedChanged";

  // No sort descriptors: "pubDate" ascending, "episodeLevel" descending,
  // "title" ascending.
  static std::shared_ptr<BWPredicateManifest> create(std::optional<std::string> initialEpisodeUuid,
                                                     PredicateRef predicateToTrack,
                                                     std::optional<Sorts> sortDescriptors = std::nullopt);
  static Sorts defaultSortDescriptors();
  static bool sameSortDescriptors(const Sorts& a, const Sorts& b);
  ~BWPredicateManifest() override;

  Sorts sortDescriptors() const;
  // Takes effect at the next refetch.
  void setSortDescriptors(std::optional<Sorts> sortDescriptors);
  PredicateRef predicate() const;
  void setPredicate(PredicateRef predicate);
  std::optional<std::vector<std::string>> explicitSortOrder() const;
  void setExplicitSortOrder(std::optional<std::vector<std::string>> order);

  void _load() override;
  // On the playback queue.
  void _refetch();
  void _frcDidChangeResults();
  PredicateRef _augmentPredicate(const PredicateRef& predicate);
  static PredicateRef _predicateForFilteringExplicitEpisodes();

  void controllerWillChangeContent(plat::objectgraph::FetchedResultsController&) override {}
  void controllerDidChangeObject(plat::objectgraph::FetchedResultsController& frc,
                                 const plat::objectgraph::ObjectRef& object, std::optional<BWIndexPath> indexPath,
                                 BWResultsChangeType type, std::optional<BWIndexPath> newIndexPath) override;
  void controllerDidChangeContent(plat::objectgraph::FetchedResultsController& frc) override;
  void generatorDidChangeObject(BWResultsChangeGenerator& generator, const BWResultsObject& object,
                                std::optional<BWIndexPath> indexPath, BWResultsChangeType type,
                                std::optional<BWIndexPath> newIndexPath) override;

  const Class& manifestClass() const override;

 protected:
  BWPredicateManifest(std::optional<std::string> initialEpisodeUuid, PredicateRef predicateToTrack,
                      std::optional<Sorts> sortDescriptors);
  // Registers the notifications; every creator calls it once the manifest is
  // owned.
  void startObservingNotifications();
  // Inside the context's queue after each refetch, with the fetched episodes.
  virtual void _processResults(const std::vector<plat::objectgraph::ObjectRef>&) {}
  // Inside the context's queue before a change batch's result is applied,
  // with the episodes fetched after it.
  virtual void _willApplyChanges(const std::vector<plat::objectgraph::ObjectRef>&) {}
  // The watched podcast or station changed (on the context's queue).
  virtual void _propertyDidChange() {}
  void _observeAllPropertyChangesForEntityName(const std::string& entityName, PredicateRef predicate);

 private:
  static std::vector<std::string> uuidsOf(const std::vector<plat::objectgraph::ObjectRef>& objects);

  mutable std::mutex fieldsMutex_;
  PredicateRef predicate_;
  std::optional<std::vector<std::string>> explicitSortOrder_;
  plat::objectgraph::FetchRequest fetchRequest_;
  std::vector<std::string> frcEpisodeUuids_;
  bool hasFRCChanges_ = false;

  // Playback queue only.
  std::shared_ptr<plat::objectgraph::FetchedResultsController> frc_;
  std::shared_ptr<BWManagedObjectContext> context_;
  BWResultsChangeGenerator changeGenerator_{this};
  BWIndexPathShifter indexPathShifter_;
  // The generator's changes of one batch, in the order it gave them.
  struct RowChange {
    std::optional<BWIndexPath> from;
    BWResultsChangeType type;
    std::optional<BWIndexPath> to;
  };
  std::vector<RowChange> rowChanges_;
  void shiftCurrentRowBy(const std::vector<RowChange>& changes);
  std::shared_ptr<BWAllPropertyChangesQueryObserver> allPropertyChangeObserver_;
  plat::LocalNotificationCenter::Token explicitObserver_ = 0;
};
