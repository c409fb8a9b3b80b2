// Opens arbitrary bytes as a store file: the open fails with a clean error or
// gives a store in which every entity can be fetched, counted and saved into.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/objectgraph/ObjectContext.h"
#include "platform/objectgraph/internal/TestModel.h"
#include "platform/testing/TempPattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plat::objectgraph;
  // Parsed on the first input and reused by later ones, so each run spends its time on the store
  // rather than on the model.
  static auto model = *ObjectModel::fromValue(*testing::libraryModel());
  std::string dir = plat::testing::tempPattern("objectgraph_fuzz.XXXXXX");
  if (!mkdtemp(dir.data())) return 0;
  std::string path = dir + "/store.sqlite";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    // An empty input still leaves a zero-length file, which opens as a new store.
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  {
    StoreOptions options;
    // With migration allowed, a file whose entity hashes differ goes on into the migration code
    // instead of stopping at kFailedPrecondition.
    options.migrate = true;
    auto c = StoreCoordinator::open(model, path, options);
    if (c.ok()) {
      auto ctx = ObjectContext::create(ObjectContext::ConcurrencyType::kPrivateQueue, *c);
      ctx->performAndWait([&] {
        for (const auto& e : model->entities()) {
          auto objects = ctx->fetchObjects(FetchRequest(e->name()));
          if (objects.ok())
            for (const auto& o : *objects) (void)o->fireFault();
          (void)ctx->count(FetchRequest(e->name()));
        }
        if (auto p = ctx->insertObject("BWPodcast"); p.ok()) (*p)->setValue("title", plat::Value::string("x"));
        (void)ctx->save();
      });
    } else if (c.status().message().empty()) {
      // A failed open must say why: an empty message counts as a finding.
      std::abort();
    }
  }
  // The store is closed by now; rmdir needs an empty folder, so SQLite's side files go first.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((path + suffix).c_str());
  rmdir(dir.c_str());
  return 0;
}
