// BWLibraryChangeMonitor: the process-wide fan-out of saved library changes.
//
// The object-graph stack hands it every save of one of its contexts, after
// merging the save into the other contexts, on the saving context's queue.
// Each registered notifier hears, in turn, the deleted, then the updated,
// then the inserted objects (empty sets are not sent), before the next
// notifier hears anything. Notifiers are held weakly: one that is destroyed
// leaves by itself. Notifiers are called without the lock and may register
// or unregister while being called.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/objectgraph/ObjectContext.h"
#include "podcasts/Source/Classes/Utility/BWSingleton.h"

// Every message is optional: the defaults do nothing, and answersX() says
// whether the notifier takes that message at all.
class BWLibraryChangeNotifier {
 public:
  using Objects = std::vector<plat::objectgraph::ObjectRef>;
  virtual ~BWLibraryChangeNotifier() = default;
  virtual bool answersDidDeleteObjects() const { return false; }
  virtual bool answersDidUpdateObjects() const { return false; }
  virtual bool answersDidInsertObjects() const { return false; }
  virtual void contextDidDeleteObjects(plat::objectgraph::ObjectContext&, const Objects&) {}
  virtual void contextDidUpdateObjects(plat::objectgraph::ObjectContext&, const Objects&) {}
  virtual void contextDidInsertObjects(plat::objectgraph::ObjectContext&, const Objects&) {}
};

class BWLibraryChangeMonitor : public BWSingletonOf<BWLibraryChangeMonitor> {
 public:
  void addChangeNotifier(const std::shared_ptr<BWLibraryChangeNotifier>& notifier);
  void removeChangeNotifier(const std::shared_ptr<BWLibraryChangeNotifier>& notifier);
  void notify(const plat::objectgraph::SaveNotification& note);

 private:
  friend class BWSingleton;
  BWLibraryChangeMonitor() = default;
  std::mutex mutex_;
  std::vector<std::weak_ptr<BWLibraryChangeNotifier>> notifiers_;
};
