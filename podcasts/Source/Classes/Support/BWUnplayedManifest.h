// BWUnplayedManifest: the episodes of the Unplayed tab, newest or oldest
// first, titled with the localised "Unplayed".
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "podcasts/Source/Classes/Support/BWPredicateManifest.h"

class BWUnplayedManifest : public BWPredicateManifest {
 public:
  static std::shared_ptr<BWUnplayedManifest> create(std::optional<std::string> initialEpisodeUuid,
                                                    bool newestToOldest = true);
  static ManifestRef createManifestForActivity(const plat::activity::UserActivity& activity);
  static Sorts sortDescriptors(bool newestToOldest);

  const Class& manifestClass() const override;
  static const Class& unplayedClass();

 private:
  BWUnplayedManifest(std::optional<std::string> initialEpisodeUuid, bool newestToOldest);
};
