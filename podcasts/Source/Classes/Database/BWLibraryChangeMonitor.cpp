/*
 * Registration and delivery share one mutex-guarded list of weak pointers. Adding and removing
 * edit that list under the lock. A save is delivered from a list of strong pointers built under
 * the lock and walked after it is released.
 */
#include "podcasts/Source/Classes/Database/BWLibraryChangeMonitor.h"

#include <algorithm>

void BWLibraryChangeMonitor::addChangeNotifier(const std::shared_ptr<BWLibraryChangeNotifier>& notifier) {
  if (!notifier) return;
  std::lock_guard lock(mutex_);
  // A second registration of the same notifier adds nothing, so one removal is enough.
  for (const auto& w : notifiers_)
    if (w.lock() == notifier) return;
  notifiers_.push_back(notifier);
}

void BWLibraryChangeMonitor::removeChangeNotifier(const std::shared_ptr<BWLibraryChangeNotifier>& notifier) {
  std::lock_guard lock(mutex_);
  notifiers_.erase(std::remove_if(notifiers_.begin(), notifiers_.end(),
                                  [&](const auto& w) { return w.expired() || w.lock() == notifier; }),
                   notifiers_.end());
}

void BWLibraryChangeMonitor::notify(const plat::objectgraph::SaveNotification& note) {
  if (!note.context) return;
  // Strong references keep each notifier alive until the round ends; one unregistered meanwhile
  // still gets this save's messages.
  std::vector<std::shared_ptr<BWLibraryChangeNotifier>> snapshot;
  {
    // The mutex is not recursive: a callback that registered while it was held would deadlock.
    std::lock_guard lock(mutex_);
    notifiers_.erase(std::remove_if(notifiers_.begin(), notifiers_.end(), [](const auto& w) { return w.expired(); }),
                     notifiers_.end());
    for (const auto& w : notifiers_)
      if (auto n = w.lock()) snapshot.push_back(n);
  }
  auto& ctx = *note.context;
  for (const auto& n : snapshot) {
    if (!note.deleted.empty() && n->answersDidDeleteObjects()) n->contextDidDeleteObjects(ctx, note.deleted);
    if (!note.updated.empty() && n->answersDidUpdateObjects()) n->contextDidUpdateObjects(ctx, note.updated);
    if (!note.inserted.empty() && n->answersDidInsertObjects()) n->contextDidInsertObjects(ctx, note.inserted);
  }
}
