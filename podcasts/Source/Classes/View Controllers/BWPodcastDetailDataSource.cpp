/*
 * Builds the sections of a podcast's selected tab and turns their row changes into index paths for
 * a delegate. Choosing a tab or reloading creates a new list of sections, each with its predicate,
 * order and title set before its fetch starts. A section's position in that list is its section
 * number, so changes coming back from a section are matched by pointer to find it. The static
 * predicate functions use no instance state and work for any podcast passed in.
 */
#include "podcasts/Source/Classes/View Controllers/BWPodcastDetailDataSource.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"

using E = BWEpisodePredicate;
using plat::objectgraph::PredicateRef;

// Reads the limit and the delete setting once, so the predicates combined for one section type
// rest on the same values. Types with no case here, such as the placard and the overlay, give
// null, and callers must allow for that.
PredicateRef BWPodcastDetailDataSource::predicateForPodcast(const BWPodcast& podcast, uint64_t sectionType) {
  const int64_t limit = podcast.episodeLimitResolvedValue();
  const bool deletePlayed = podcast.deletePlayedEpisodesResolvedValue();
  const std::string uuid = podcast.uuid();
  switch (sectionType) {
    // Both limited types select the same episodes. The limit, not the type, decides what is kept.
    case kSectionUnplayedLimited:
    case kSectionUnplayedLimitedByDate:
      return E::predicateForLimittedEpisodesOnPodcastUuid(uuid, limit, deletePlayed);
    case kSectionOtherEpisodes:
      // The limited predicate is rebuilt with the same arguments and handed over, so the other
      // episodes are worked out against exactly what the limited section lists.
      return E::predicateForOtherEpisodesOnPodcastUuid(
          uuid, E::predicateForLimittedEpisodesOnPodcastUuid(uuid, limit, deletePlayed), deletePlayed);
    case kSectionPlayedToBeDeleted:
      return E::predicateForRecentlyPlayedEpisodesToBeDeletedOnPodcastUuid(uuid, deletePlayed);
    case kSectionSaved:
      return E::predicateForSavedEpisodesOnPodcastUuid(uuid);
    case kSectionFeed:
      return E::predicateForEpisodesInFeedForPodcastUuid(uuid);
    case kSectionFromVendora:
      return E::predicateForEpisodesFromVendoraOnPodcastUuid(uuid);
    case kSectionUserEpisodes:
      return E::predicateForUserEpisodesOnPodcastUuid(uuid, limit, deletePlayed);
    default:
      return nullptr;
  }
}

// Widens the section's predicate in one case. With a limit of 12, type 1 becomes the limited
// episodes or the other ones. With a limit of 0, or with type 2, the result is the same as
// predicateForPodcast.
PredicateRef BWPodcastDetailDataSource::predicateForPlayingPodcast(const BWPodcast& podcast, uint64_t sectionType) {
  PredicateRef p = predicateForPodcast(podcast, sectionType);
  if (sectionType == kSectionUnplayedLimited && podcast.episodeLimitResolvedValue() != 0) {
    p = PredicateBWAdditions::OR(
        p, E::predicateForOtherEpisodesOnPodcastUuid(podcast.uuid(), p, podcast.deletePlayedEpisodesResolvedValue()));
  }
  return p;
}

// ---- Sections ----

namespace {

// Matches no episode. Sections get this instead of a null predicate, so listing nothing is stated
// outright.
PredicateRef nothing() { return PredicateBWAdditions::falsePredicate(); }

}  // namespace

// The tab starts at 0 with no sections, so the check needs both halves: without the test on
// sections_, a first call with tab 0 would build nothing.
void BWPodcastDetailDataSource::setSelectedTab(uint64_t tab) {
  if (tab == tab_ && sections_) return;
  tab_ = tab;
  reloadData();
}

// The new sections are built and fetched in full before the assignment releases the old ones.
// Until then, indexForSection still searches the old list.
void BWPodcastDetailDataSource::reloadData() {
  switch (tab_) {
    case kTabUnplayed: sections_ = unplayedSections(); break;
    case kTabFeed: sections_ = feedSections(); break;
    case kTabSaved: sections_ = savedSections(); break;
    default: sections_.reset(); break;
  }
}

// The order here fixes the section numbers used in index paths: placard 0, limited 1, other 2,
// overlay 3, to be deleted 4. Moving an entry shifts the paths the delegate receives.
BWPodcastDetailDataSource::Sections BWPodcastDetailDataSource::unplayedSections() {
  return {createSectionForDarkPlacard(), createSectionForLimitedUnplayed(), createSectionForOtherEpisodes(),
          createSectionForEmptyOverlay(), createSectionForPlayedToBeDeleted()};
}

BWPodcastDetailDataSource::Sections BWPodcastDetailDataSource::feedSections() {
  return {createSectionForDarkPlacard(), createSectionForFeed(), createSectionForEmptyOverlay()};
}

BWPodcastDetailDataSource::Sections BWPodcastDetailDataSource::savedSections() {
  return {createSectionForSaved(), createSectionForFromVendora()};
}

// Looks the podcast up again on each call, so the answer follows the library. An empty uuid gives
// a null podcast without touching the context, and the wait makes it sound to fill a local
// variable from the block.
BWPodcast BWPodcastDetailDataSource::podcast() const {
  if (podcastUuid_.empty()) return BWPodcast();
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  BWPodcast found;
  ctx->performAndWait([&] { found = BWPodcast::podcastForUuid(*ctx, podcastUuid_); });
  return found;
}

std::vector<plat::objectgraph::SortDescriptor> BWPodcastDetailDataSource::sortDescriptorsForPodcastUuid(
    const std::string& uuid) {
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  std::vector<plat::objectgraph::SortDescriptor> sorts;
  ctx->performAndWait([&] {
    if (BWPodcast p = BWPodcast::podcastForUuid(*ctx, uuid)) sorts = p.sortDescriptorsForSortOrder();
  });
  return sorts;
}

// The pointer given to the section shares ownership with this object but points at its delegate
// base. The section keeps it weakly, so the two do not hold each other alive. shared_from_this
// needs an existing shared_ptr owner, so sections cannot be loaded from a constructor or for a
// source on the stack.
BWPodcastDetailDataSource::SectionRef BWPodcastDetailDataSource::loaded(SectionRef section) {
  section->setDelegate(std::shared_ptr<BWPodcastDetailEpisodeSectionDelegate>(shared_from_this(), this));
  section->loadData();
  return section;
}

BWPodcastDetailDataSource::SectionRef BWPodcastDetailDataSource::rowOnlySection(uint64_t type) {
  auto section = std::make_shared<BWPodcastDetailEpisodeSection>();
  section->setSectionType(type);
  section->setPredicate(nothing());
  return section;
}

// A section of a type whose predicate comes from the podcast; none when the
// uuid names no podcast, so such a section lists nothing.
BWPodcastDetailDataSource::SectionRef BWPodcastDetailDataSource::typed(uint64_t type,
                                                                       std::optional<std::string> title) {
  auto section = std::make_shared<BWPodcastDetailEpisodeSection>();
  section->setSectionType(type);
  const BWPodcast p = podcast();
  section->setPredicate(p ? predicateForPodcast(p, type) : nothing());
  section->setSortDescriptors(sortDescriptorsForPodcastUuid(podcastUuid_));
  section->setTitle(std::move(title));
  // Loading comes last because the fetch takes the predicate and the order at that moment. Setting
  // them on a loaded section would not change its rows.
  return loaded(section);
}

BWPodcastDetailDataSource::SectionRef BWPodcastDetailDataSource::createSectionForDarkPlacard() {
  return rowOnlySection(kSectionDarkPlacard);
}

BWPodcastDetailDataSource::SectionRef BWPodcastDetailDataSource::createSectionForEmptyOverlay() {
  return rowOnlySection(kSectionEmptyOverlay);
}

BWPodcastDetailDataSource::SectionRef BWPodcastDetailDataSource::createSectionForLimitedUnplayed() {
  auto section = std::make_shared<BWPodcastDetailLimittedEpisodeSection>();
  const BWPodcast p = podcast();
  const int64_t limit = p ? p.episodeLimitResolvedValue() : 0;
  // Limits 1 to 9 give the by-date type; 0 and anything above 9 give type 1. A limit of 7 thus
  // makes type 2, while 12 makes type 1, the type that predicateForPlayingPodcast widens. A
  // missing podcast counts as limit 0.
  const uint64_t type = limit == 0 || limit > 9 ? kSectionUnplayedLimited : kSectionUnplayedLimitedByDate;
  section->setSectionType(type);
  // The section makes its title from this number, so it must be the same limit that chose the
  // type.
  section->setEpisodeLimitResolvedValue(limit);
  section->setPredicate(p ? predicateForPodcast(p, type) : nothing());
  section->setSortDescriptors(sortDescriptorsForPodcastUuid(podcastUuid_));
  return loaded(section);
}

BWPodcastDetailDataSource::SectionRef BWPodcastDetailDataSource::createSectionForOtherEpisodes() {
  return typed(kSectionOtherEpisodes, RWLocalization::string("OTHER_EPISODES_SECTION"));
}

BWPodcastDetailDataSource::SectionRef BWPodcastDetailDataSource::createSectionForPlayedToBeDeleted() {
  return typed(kSectionPlayedToBeDeleted, RWLocalization::string("Played Episodes to be Deleted"));
}

BWPodcastDetailDataSource::SectionRef BWPodcastDetailDataSource::createSectionForFeed() {
  return typed(kSectionFeed, std::nullopt);
}

BWPodcastDetailDataSource::SectionRef BWPodcastDetailDataSource::createSectionForSaved() {
  return typed(kSectionSaved, std::nullopt);
}

BWPodcastDetailDataSource::SectionRef BWPodcastDetailDataSource::createSectionForFromVendora() {
  return typed(kSectionFromVendora, RWLocalization::string("From Your Computer"));
}

// Compares addresses, not types or contents, so a section from before a reload is not found even
// if its replacement has the same type.
uint64_t BWPodcastDetailDataSource::indexForSection(const BWPodcastDetailEpisodeSection* section) const {
  if (!sections_) return kNotFound;
  for (size_t i = 0; i < sections_->size(); ++i)
    if ((*sections_)[i].get() == section) return i;
  return kNotFound;
}

// Passed on without looking up the section, as is the matching end call. The per-object call below
// does look it up, so a delegate may see a begin and an end with no change between them.
void BWPodcastDetailDataSource::sectionWillChangeContent(BWPodcastDetailEpisodeSection& section) {
  if (auto d = delegate()) d->sectionWillChangeContent(section);
}

void BWPodcastDetailDataSource::sectionDidChangeContent(BWPodcastDetailEpisodeSection& section) {
  if (auto d = delegate()) d->sectionDidChangeContent(section);
}

// Adds the section number to the bare rows. A move from row 3 to row 0 in section 2 reaches the
// delegate as paths {2, 3} and {2, 0}. For an insertion with no old row, kNoRow becomes an absent
// path.
void BWPodcastDetailDataSource::episodeSectionDidChangeObject(BWPodcastDetailEpisodeSection& section,
                                                              const BWEpisode& episode, uint64_t row,
                                                              plat::objectgraph::ResultsChangeType type,
                                                              uint64_t newRow) {
  const uint64_t at = indexForSection(&section);
  if (at == kNotFound) {
    RW_LOG("Observed change for object %@ in section %@ but can't find the section index",
           episode ? episode.uuid() : std::string("(null)"), section.description());
    return;
  }
  auto path = [at](uint64_t r) -> std::optional<plat::objectgraph::IndexPath> {
    if (r == kNoRow) return std::nullopt;
    return plat::objectgraph::IndexPath{at, r};
  };
  if (auto d = delegate()) d->episodeSectionDidChangeObject(section, episode, path(row), type, path(newRow));
}
