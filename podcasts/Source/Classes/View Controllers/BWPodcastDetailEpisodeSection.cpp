/*
 * Keeps a live fetch of episodes for one section and relays its changes to a weakly held delegate.
 * The predicate and order are set first, then loadData runs the fetch once, and the readers answer
 * from the fetched objects. Before a successful load the section counts as having no episodes,
 * which also hides its title by default. Changes leave here as bare rows, without a section
 * number, since the section does not know its place in the list.
 */
#include "podcasts/Source/Classes/View Controllers/BWPodcastDetailEpisodeSection.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/FRC/BWPropertyFetchedResultsController.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWPodcastUtil.h"
#include "podcasts/Source/Classes/Views/BWEpisodeLockup.h"

using plat::objectgraph::ResultsChangeType;

// frc() hands out shared pointers, so the controller can outlive the section. Clearing the
// delegate keeps it from reporting to a destroyed object.
BWPodcastDetailEpisodeSection::~BWPodcastDetailEpisodeSection() {
  if (frc_) frc_->setDelegate(nullptr);
}

// The type is the index into the table, so the order of the names matters. Type 3 gives "Manually
// Added"; types 8 and up lie past the eight entries and give an empty string.
std::string BWPodcastDetailEpisodeSection::descriptionForSectionType(uint64_t type) {
  static const char* const kNames[] = {"Generic", "All Unplayed", "Limitted Unplayed", "Manually Added",
                                       "To Be Deleted", "Saved", "Feed", "From Vendora"};
  return type < sizeof(kNames) / sizeof(kNames[0]) ? kNames[type] : "";
}

std::optional<std::string> BWPodcastDetailEpisodeSection::title() const {
  if (episodeCount() == 0 && !showTitleWithNoEpisodes_) return std::nullopt;
  return title_;
}

// Does nothing once a fetch has succeeded. frc_ is assigned only at the end, so a failed load
// leaves the section unloaded and a later call tries again.
void BWPodcastDetailEpisodeSection::initializeFrc() {
  if (frc_) return;
  plat::objectgraph::FetchRequest request(BWEpisode::kEntityName);
  request.predicate = predicate_;
  request.sortDescriptors = sorts_;
  auto frc = BWPropertyFetchedResultsController::create(std::move(request),
                                                        BWLibrary::sharedInstance().mainQueueContext());
  frc->setPropertyKeys(BWEpisodeLockup::dependentPropertyKeys());
  // Needs the section to be owned by a shared_ptr already. The pointer shares that ownership but
  // points at the delegate base.
  frc->setDelegate(std::shared_ptr<FetchedResultsControllerDelegate>(shared_from_this(), this));
  if (plat::Status s = frc->performFetch(); !s.ok()) {
    // frc_ is not set yet, so the destructor would not clear this delegate; it has to be done
    // before the error is raised.
    frc->setDelegate(nullptr);
    ErrorBWAdditions::logAndThrow(BWError::fromStatus(s), true, true);
    return;
  }
  frc_ = std::move(frc);
}

// An unloaded section gives nullopt, while a loaded one without matches gives an empty vector.
std::optional<std::vector<BWEpisode>> BWPodcastDetailEpisodeSection::episodes() const {
  if (!frc_) return std::nullopt;
  std::vector<BWEpisode> out;
  for (const auto& o : frc_->fetchedObjects()) out.emplace_back(o);
  return out;
}

// An unloaded section or an index past the end gives a null episode instead of reading out of
// range.
BWEpisode BWPodcastDetailEpisodeSection::episodeAtIndex(uint64_t index) const {
  if (!frc_ || index >= frc_->fetchedObjects().size()) return BWEpisode();
  return BWEpisode(frc_->fetchedObjects()[index]);
}

uint64_t BWPodcastDetailEpisodeSection::indexOfEpisode(const BWEpisode& episode) const {
  if (!frc_ || !episode) return kNotFound;
  auto path = frc_->indexPathForObject(episode.object());
  return path ? path->row : kNotFound;
}

std::string BWPodcastDetailEpisodeSection::description() const {
  return "Section: " + descriptionForSectionType(type_) + " (" + std::to_string(episodeCount()) + ")";
}

void BWPodcastDetailEpisodeSection::controllerWillChangeContent(plat::objectgraph::FetchedResultsController&) {
  if (auto d = delegate()) d->sectionWillChangeContent(*this);
}

// Keeps the row of each path and drops its section, which belongs to this fetch alone. An absent
// path becomes kNoRow, a different value from the kNotFound returned by indexOfEpisode.
void BWPodcastDetailEpisodeSection::controllerDidChangeObject(plat::objectgraph::FetchedResultsController&,
                                                              const plat::objectgraph::ObjectRef& object,
                                                              std::optional<plat::objectgraph::IndexPath> indexPath,
                                                              ResultsChangeType type,
                                                              std::optional<plat::objectgraph::IndexPath> newIndexPath) {
  constexpr uint64_t kNoRow = BWPodcastDetailEpisodeSectionDelegate::kNoRow;
  if (auto d = delegate())
    d->episodeSectionDidChangeObject(*this, BWEpisode(object), indexPath ? indexPath->row : kNoRow, type,
                                     newIndexPath ? newIndexPath->row : kNoRow);
}

void BWPodcastDetailEpisodeSection::controllerDidChangeContent(plat::objectgraph::FetchedResultsController&) {
  if (auto d = delegate()) d->sectionDidChangeContent(*this);
}

// Works from the limit and ignores any title set on the section. For limits 1 to 5 the text uses
// the number of episodes present, so a limit of 3 with two episodes is titled for 2. Limits 6 to 9
// name a period, and 0 or anything above 9 gives no title.
std::optional<std::string> BWPodcastDetailLimittedEpisodeSection::title() const {
  const uint64_t n = episodeCount();
  if (n == 0 && !showTitleWithNoEpisodes()) return std::nullopt;
  switch (episodeLimitResolvedValue()) {
    case 1: case 2: case 3: case 4: case 5:
      return BWPodcastUtil::stringForMostRecentEpisodeCount(int64_t(n));
    case 6: return RWLocalization::string("Episodes from the Last Day");
    case 7: return RWLocalization::string("Episodes from the Last Week");
    case 8: return RWLocalization::string("Episodes from the Last 2 Weeks");
    case 9: return RWLocalization::string("Episodes from the Last Month");
    default: return std::nullopt;
  }
}
