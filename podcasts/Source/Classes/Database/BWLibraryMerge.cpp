#include "podcasts/Source/Classes/Database/BWLibraryMerge.h"

#include <map>
#include <optional>

#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"

using namespace plat::objectgraph;

void BWLibraryMerge::mergeFromNotification(const SaveNotification& note, const Contexts& targets) {
  mergeFromNotification(note, targets, {"BWPodcast", "BWEpisode", "BWPlaylist", "BWPodcastPlaylistSettings"});
}

void BWLibraryMerge::mergeFromNotification(const SaveNotification& note, const Contexts& targets,
                                           const std::vector<std::string>& classNames) {
  if (!note.context) return;
  auto uris = std::make_shared<std::map<std::string, std::vector<std::string>>>();
  for (const auto& name : classNames) (*uris)[name];
  note.context->performAndWait([&] {
    for (size_t i = 0; i < note.updated.size() && i < note.updatedIDs.size(); ++i) {
      auto it = uris->find(note.updated[i]->entityName());
      if (it != uris->end()) it->second.push_back(note.updatedIDs[i].uriRepresentation());
    }
  });
  // The targets read only ids; the objects stay with the saving context.
  SaveNotification carried;
  carried.context = note.context;
  carried.insertedIDs = note.insertedIDs;
  carried.updatedIDs = note.updatedIDs;
  carried.deletedIDs = note.deletedIDs;
  for (const auto& target : targets) {
    if (!target) continue;
    if (target->coordinator() == note.context->coordinator()) {
      target->mergeChangesFromSave(carried);
      continue;
    }
    if (classNames.empty()) continue;
    std::weak_ptr<ObjectContext> weak = target;
    target->perform([weak, uris, carried] {
      auto ctx = weak.lock();
      if (!ctx) return;
      // A failed refetch costs only the loading of objects this context had
      // not read: the save is merged all the same, and the failure raised
      // after it. Raised before, it would leave deleted objects alive here
      // and changed rows stale for as long as the context lives.
      std::optional<plat::Status> failed;
      for (const auto& [entity, list] : *uris) {
        if (list.empty()) continue;
        std::vector<ObjectID> ids;
        for (const auto& uri : list)
          if (auto id = ctx->coordinator()->objectIDForURI(uri)) ids.push_back(*id);
        if (ids.empty()) continue;
        FetchRequest r(entity);
        r.predicate = *Predicate::parse("SELF in %@", {ids});
        r.returnsObjectsAsFaults = false;
        auto fetched = ctx->fetchObjects(r);
        if (!fetched.ok() && !failed) failed = fetched.status();
      }
      ctx->mergeChangesFromSave(carried);
      if (failed) ErrorBWAdditions::logAndThrow(BWError::fromStatus(*failed), true);
    });
  }
}
