// BWLibraryQuery: one podcast fetch and one episode fetch of the library run
// together; the results are kept for a screen to read and handed to the
// action, when one is set. A half without a predicate is not fetched (its
// result is nullopt). The fetches run synchronously on the context's queue
// (runQuery: the calling thread's mainOrPrivateContext); the results belong
// to that context; the action runs on the calling thread after them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/objectgraph/ObjectContext.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"

class BWLibraryQuery {
 public:
  using PredicateRef = plat::objectgraph::PredicateRef;
  using Sorts = std::vector<plat::objectgraph::SortDescriptor>;
  using Action = std::function<void(const std::optional<std::vector<BWPodcast>>& podcasts,
                                    const std::optional<std::vector<BWEpisode>>& episodes)>;

  virtual ~BWLibraryQuery() = default;

  void runQueryWithPodcastPredicate(PredicateRef podcastPredicate, PredicateRef episodePredicate);
  void runQuery();
  void runQueryInContext(plat::objectgraph::ObjectContext& ctx);

  const PredicateRef& podcastPredicate() const { return podcastPredicate_; }
  void setPodcastPredicate(PredicateRef p) { podcastPredicate_ = std::move(p); }
  const PredicateRef& episodePredicate() const { return episodePredicate_; }
  void setEpisodePredicate(PredicateRef p) { episodePredicate_ = std::move(p); }
  const Sorts& podcastSortDescriptors() const { return podcastSortDescriptors_; }
  void setPodcastSortDescriptors(Sorts s) { podcastSortDescriptors_ = std::move(s); }
  const Sorts& episodeSortDescriptors() const { return episodeSortDescriptors_; }
  void setEpisodeSortDescriptors(Sorts s) { episodeSortDescriptors_ = std::move(s); }
  const std::optional<std::vector<BWPodcast>>& podcastResults() const { return podcastResults_; }
  const std::optional<std::vector<BWEpisode>>& episodeResults() const { return episodeResults_; }
  const Action& action() const { return action_; }
  void setAction(Action a) { action_ = std::move(a); }
  bool isActive() const { return active_; }
  void setActive(bool b) { active_ = b; }

 private:
  PredicateRef podcastPredicate_, episodePredicate_;
  Sorts podcastSortDescriptors_, episodeSortDescriptors_;
  std::optional<std::vector<BWPodcast>> podcastResults_;
  std::optional<std::vector<BWEpisode>> episodeResults_;
  Action action_;
  bool active_ = true;
};
