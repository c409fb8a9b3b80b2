/*
 * Supplies the queue of episodes on the unplayed tab by handing a predicate and a sort order to
 * the predicate manifest it derives from. An activity is turned back into such a queue from the
 * episode uuid it carries.
 */
#include "podcasts/Source/Classes/Support/BWUnplayedManifest.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"

const RWPlayerManifest::Class& BWUnplayedManifest::unplayedClass() {
  static const Class& c =
      *new Class{"BWUnplayedManifest", std::string("unplayed"), &BWUnplayedManifest::createManifestForActivity};
  return c;
}

const RWPlayerManifest::Class& BWUnplayedManifest::manifestClass() const { return unplayedClass(); }

BWPredicateManifest::Sorts BWUnplayedManifest::sortDescriptors(bool newestToOldest) {
  // Equal dates are settled by episodeLevel, whose direction flips along with the date's, and then
  // by title, which ascends in both orders.
  if (newestToOldest) return {{"pubDate", false}, {"episodeLevel", true}, {"title", true}};
  return {{"pubDate", true}, {"episodeLevel", false}, {"title", true}};
}

BWUnplayedManifest::BWUnplayedManifest(std::optional<std::string> initialEpisodeUuid, bool newestToOldest)
    : BWPredicateManifest(std::move(initialEpisodeUuid), BWEpisodePredicate::predicateForEpisodesOnUnplayedTab(),
                          sortDescriptors(newestToOldest)) {}

std::shared_ptr<BWUnplayedManifest> BWUnplayedManifest::create(std::optional<std::string> initialEpisodeUuid,
                                                               bool newestToOldest) {
  std::shared_ptr<BWUnplayedManifest> m(new BWUnplayedManifest(std::move(initialEpisodeUuid), newestToOldest));
  // Started only once a shared_ptr owns the manifest.
  m->startObservingNotifications();
  m->setTitle(RWLocalization::string("Unplayed", "Unplayed"));
  return m;
}

RWPlayerManifest::ManifestRef BWUnplayedManifest::createManifestForActivity(const plat::activity::UserActivity& activity) {
  auto uuid = episodeUuidForActivity(activity);
  if (!uuid || uuid->empty()) return nullptr;
  // No sort order is read from the activity, so a restored queue runs from newest to oldest.
  return create(*uuid, true);
}
