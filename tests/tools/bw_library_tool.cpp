// bw_library_tool fill [--stale | --model-19]: fills podcasts' library (under PLATFORM_ROOT, with
// the bundle at PLATFORM_MAIN_BUNDLE) through the library's entities, as the
// feed import would, and prints what it made as JSON:
//   {"podcasts": [{"uuid": ..., "title": ..., "episodes": [uuid, ...]}, ...]}
// Episodes are made newest first, a day apart; the third of each podcast is
// partly played; all are on the Unplayed tab, as the derived-property
// processor keeps them (none is played, no episode limit); the second podcast
// is not subscribed.
// With --stale the library is one the processors must mend: the partly
// played episodes are off the Unplayed tab, the first podcast keeps only its
// newest episode (limit 1) yet all its unplayed episodes are new, and an
// include-all station marked for update has no podcasts or episodes yet; its
// uuid is printed as "station".
// With --model-19 the library is one an older release left: made with the
// model "BWLibrary 19.mom", one podcast of two episodes, no data version
// recorded, so the next start migrates it.
#include <cstdio>
#include <string>

#include "platform/clock/Clock.h"
#include "platform/json/Json.h"
#include "platform/prefs/Preferences.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWLibraryMigrationUtil.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "platform/objectgraph/ObjectContext.h"
#include "platform/objectgraph/StoreCoordinator.h"

namespace {

// A model-19 library at the library's path; its podcast's uuid, or none.
std::optional<std::string> fillModel19() {
  using namespace plat::objectgraph;
  auto model = BWDB::fetchModelVersion19FromDisk();
  if (!model.ok()) return std::nullopt;
  auto coordinator = StoreCoordinator::open(*model, BWDB::libraryPath());
  if (!coordinator.ok()) return std::nullopt;
  auto ctx = ObjectContext::create(ObjectContext::ConcurrencyType::kPrivateQueue, *coordinator);
  std::optional<std::string> made;
  ctx->performAndWait([&] {
    auto podcast = ctx->insertObject("BWPodcast");
    if (!podcast.ok()) return;
    (*podcast)->setValue("uuid", plat::Value::string("p19"));
    (*podcast)->setValue("title", plat::Value::string("Old Show"));
    for (int i = 0; i < 2; ++i) {
      auto e = ctx->insertObject("BWEpisode");
      if (!e.ok()) return;
      (*e)->setValue("uuid", plat::Value::string("e19-" + std::to_string(i)));
      (*e)->setValue("title", plat::Value::string("Old Episode " + std::to_string(i + 1)));
      (*e)->setToOne("podcast", *podcast);
    }
    if (ctx->save().ok()) made = "p19";
  });
  return made;
}

}  // namespace

int main(int argc, char** argv) {
  bool stale = argc == 3 && std::string(argv[2]) == "--stale";
  bool older = argc == 3 && std::string(argv[2]) == "--model-19";
  if ((argc != 2 && !stale && !older) || std::string(argv[1]) != "fill") {
    std::fprintf(stderr, "usage: bw_library_tool fill [--stale | --model-19]\n");
    return 2;
  }
  if (older) {
    auto podcast = fillModel19();
    if (!podcast) return 1;
    std::printf("{\"podcasts\": [{\"uuid\": \"%s\"}]}\n", podcast->c_str());
    return 0;
  }
  BWLibrary::registerDefaults();
  auto ctx = BWDB::sharedInstance().importContext();
  auto out = plat::Value::dictionary();
  auto list = plat::Value::array();
  bool ok = true;
  ctx->performAndWait([&] {
    double now = plat::Clock::referenceNow();
    for (int p = 0; p < 2; ++p) {
      std::string title = p == 0 ? "Morning Notes" : "Night Notes";
      BWPodcast podcast = BWPodcast::insertNewPodcast(*ctx, p == 0, "http://127.0.0.1/feed" + std::to_string(p) + ".xml",
                                                      title, "Author", "Provider", std::nullopt, "", "About " + title);
      if (stale && p == 0) podcast.setInt64("episodeLimit", 1);
      auto entry = plat::Value::dictionary();
      entry->setEntry("uuid", plat::Value::string(podcast.uuid()));
      entry->setEntry("title", plat::Value::string(title));
      auto episodes = plat::Value::array();
      for (int i = 0; i < 3; ++i) {
        BWEpisode e = BWEpisode::insertNewEpisode(*ctx);
        e.setPodcast(podcast);
        e.setTitle(title + " " + std::to_string(i + 1));
        e.setGuid(podcast.uuid() + "-" + std::to_string(i));
        e.setPubDate(now - 86400.0 * i);
        e.setEpisodeLevel(i);
        e.setDuration(1200);
        e.setUti("public.audio");
        e.setString("itemDescription", p == 0 ? "Coffee, then 100% of the news, part " + std::to_string(i + 1) : "Talk after dark");
        if (i == 2) e.setPlayState(1, false, 9), e.setPlayhead(300);
        e.setBoolean("unplayedTab", !(stale && i == 2));
        episodes->append(plat::Value::string(e.uuid()));
      }
      entry->setEntry("episodes", episodes);
      list->append(entry);
    }
    if (stale) {
      BWPlaylist station = BWPlaylist::insertNewPlaylist(*ctx);
      station.setTitle("Everything");
      station.setIncludesAllPodcasts(true);
      station.setNeedsUpdate(true);
      out->setEntry("station", plat::Value::string(station.uuid()));
    }
    ok = ManagedObjectContextBWAdditions::saveInCurrentBlock(*ctx);
  });
  if (!ok) return 1;
  // A current library, closed (its log checkpointed) as the application
  // leaves one.
  BWLibraryMigrationUtil::setDataVersion(BWLibraryMigrationUtil::kCurrentDataVersion);
  plat::prefs::synchronize(BWConstants::kApplicationIdentifier, "mobile");
  BWDB::sharedInstance().resetForTesting();
  out->setEntry("podcasts", list);
  std::string text;
  if (!plat::json::write(*out, text)) return 1;
  std::printf("%s\n", text.c_str());
  return 0;
}
