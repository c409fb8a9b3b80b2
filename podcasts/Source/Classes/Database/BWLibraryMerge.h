// BWLibraryMerge: carries one context's save into other contexts.
//
// For a target over the saving context's own coordinator the save merges at
// once, on the calling thread. Every other target merges on its own queue,
// later: first every updated object of the named classes is fetched there
// ("SELF in %@", fully loaded, through the target's own coordinator), so the
// merge refreshes it; then the save is merged. A failed fetch is logged and
// raised once the save has merged.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/objectgraph/ObjectContext.h"

class BWLibraryMerge {
 public:
  using Contexts = std::vector<std::shared_ptr<plat::objectgraph::ObjectContext>>;
  static void mergeFromNotification(const plat::objectgraph::SaveNotification& note, const Contexts& targets);
  static void mergeFromNotification(const plat::objectgraph::SaveNotification& note, const Contexts& targets,
                                    const std::vector<std::string>& classNames);
};
