/*
 * Runs up to two fetches in one block on the context, then replaces both stored results before
 * calling the action, so nothing from an earlier run survives into a later one.
 */
#include "podcasts/Source/Classes/Database/BWLibraryQuery.h"

#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"

// The predicates stay set afterwards, so a later runQuery repeats the same search.
void BWLibraryQuery::runQueryWithPodcastPredicate(PredicateRef podcastPredicate, PredicateRef episodePredicate) {
  podcastPredicate_ = std::move(podcastPredicate);
  episodePredicate_ = std::move(episodePredicate);
  runQuery();
}

void BWLibraryQuery::runQuery() { runQueryInContext(*BWLibrary::sharedInstance().mainOrPrivateContext()); }

void BWLibraryQuery::runQueryInContext(plat::objectgraph::ObjectContext& ctx) {
  using Ops = ManagedObjectContextBWAdditions;
  // Assigned only where a predicate is set; a skipped half therefore overwrites its older result
  // with nullopt.
  std::optional<std::vector<BWPodcast>> podcasts;
  std::optional<std::vector<BWEpisode>> episodes;
  ctx.performAndWait([&] {
    if (podcastPredicate_)
      podcasts = bwWrap<BWPodcast>(Ops::objectsInEntity(ctx, BWPodcast::kEntityName, podcastPredicate_, podcastSortDescriptors_));
    if (episodePredicate_)
      episodes = bwWrap<BWEpisode>(Ops::objectsInEntity(ctx, BWEpisode::kEntityName, episodePredicate_, episodeSortDescriptors_));
  });
  podcastResults_ = std::move(podcasts);
  episodeResults_ = std::move(episodes);
  if (action_) action_(podcastResults_, episodeResults_);
}
