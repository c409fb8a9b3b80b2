// Reads arbitrary bytes as a model; a model that reads must give every
// entity a hash and a storage for every relationship.
#include <cstdint>
#include <cstdlib>

#include "platform/objectgraph/ObjectModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plat::objectgraph;
  auto model = ObjectModel::fromBytes(data, size);
  if (!model.ok()) {
    if (model.status().message().empty()) std::abort();
    return 0;
  }
  for (const auto& e : (*model)->entities()) {
    if (e->versionHash().empty() || !(*model)->entity(e->name())) std::abort();
    for (const auto& r : e->relationships()) {
      if (!(*model)->entity(r.destination)) std::abort();
      (void)(*model)->storageOf(*e, r);
    }
  }
  return 0;
}
