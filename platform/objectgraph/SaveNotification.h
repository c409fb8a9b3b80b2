// plat::objectgraph::SaveNotification and ChangeNotification: what a context
// tells its observers.
//
// A did-save notification is posted synchronously on the saving context's
// queue right after the commit; its objects belong to that context (use them
// only on its queue), its ids may be read anywhere. An objects-did-change
// notification is posted on a context's own queue when its pending changes
// are processed: local edits, and a merge together with the local edits not
// yet processed, as one batch; a reset posts one that invalidates them all.
#pragma once

#include <memory>
#include <vector>

#include "platform/objectgraph/ObjectID.h"

namespace plat::objectgraph {

class ObjectContext;
class ManagedObject;
using ObjectRef = std::shared_ptr<ManagedObject>;

struct SaveNotification {
  std::shared_ptr<ObjectContext> context;
  std::vector<ObjectRef> inserted, updated, deleted;
  std::vector<ObjectID> insertedIDs, updatedIDs, deletedIDs;
};

struct ChangeNotification {
  std::vector<ObjectRef> inserted, updated, deleted;
  // The context was reset: every object it had is gone (the lists are empty).
  bool invalidatedAll = false;
};

}  // namespace plat::objectgraph
