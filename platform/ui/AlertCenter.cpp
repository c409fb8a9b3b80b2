/*
 * Holds the alerts still waiting for an answer in a map guarded by one mutex. present() adds an
 * entry and answer() takes it out, queueing its handler on the main queue. The observers are
 * copied under the lock and called after it is released, so they may call back into the center.
 */
#include "platform/ui/AlertCenter.h"

#include "platform/dispatch/SerialQueue.h"

namespace plat::ui {

namespace {
const char* styleName(AlertAction::Style s) {
  switch (s) {
    case AlertAction::Style::kCancel:
      return "cancel";
    case AlertAction::Style::kDestructive:
      return "destructive";
    default:
      return "default";
  }
}
// Texts that are not UTF-8 are listed empty rather than dropped.
ValueRef text(const std::string& s) {
  ValueRef v = Value::string(s);
  return v ? v : Value::string("");
}

}  // namespace

AlertCenter& AlertCenter::shared() {
  // Never destroyed, so threads still running at exit can go on using it.
  static AlertCenter* center = new AlertCenter();
  return *center;
}

uint64_t AlertCenter::present(Alert alert, Handler handler) {
  // answer() needs a valid action index, so an alert with no actions could never be answered.
  if (alert.actions.empty()) alert.actions.push_back({"OK", AlertAction::Style::kCancel});
  uint64_t id;
  Presented presented;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
    // The map gets a copy because the observer below reads `alert` without the lock, when another
    // thread may already have answered and erased the entry.
    pending_[id] = Pending{alert, std::move(handler)};
    presented = presented_;
  }
  if (presented) presented(id, alert);
  return id;
}

ValueRef AlertCenter::list() const {
  std::lock_guard lock(mutex_);
  ValueRef out = Value::array();
  // The map is sorted by id and ids only grow, which gives the order of presentation.
  for (const auto& [id, p] : pending_) {
    ValueRef a = Value::dictionary();
    a->setEntry("id", Value::int64(static_cast<int64_t>(id)));
    a->setEntry("title", text(p.alert.title));
    a->setEntry("message", text(p.alert.message));
    a->setEntry("style", Value::string(p.alert.style == Alert::Style::kActionSheet ? "actionSheet" : "alert"));
    ValueRef actions = Value::array();
    for (const auto& act : p.alert.actions) {
      ValueRef d = Value::dictionary();
      d->setEntry("title", text(act.title));
      d->setEntry("style", Value::string(styleName(act.style)));
      // Listed only when true; a missing entry means unchecked.
      if (act.checked) d->setEntry("checked", Value::boolean(true));
      actions->append(d);
    }
    a->setEntry("actions", actions);
    ValueRef fields = Value::array();
    for (const auto& f : p.alert.textFields) {
      ValueRef d = Value::dictionary();
      d->setEntry("placeholder", text(f.placeholder));
      d->setEntry("secure", Value::boolean(f.secure));
      fields->append(d);
    }
    a->setEntry("fields", fields);
    out->append(a);
  }
  return out;
}

// All checks come before any change, so a refused answer leaves the alert pending and it can be
// answered again. Taking the entry out under the lock is what lets only one of several competing
// answers succeed.
Status AlertCenter::answer(uint64_t id, size_t action, const std::vector<std::string>& texts) {
  Handler handler;
  Answered answered;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return notFoundError(std::string("no pending alert ") + std::to_string(id));
    if (action >= it->second.alert.actions.size())
      return outOfRangeError(std::string("alert ") + std::to_string(id) + std::string(" has ") + std::to_string(it->second.alert.actions.size()) + " actions");
    if (texts.size() > it->second.alert.textFields.size())
      return outOfRangeError(std::string("alert ") + std::to_string(id) + std::string(" has ") + std::to_string(it->second.alert.textFields.size()) +
                             " text fields");
    handler = std::move(it->second.handler);
    size_t fields = it->second.alert.textFields.size();
    std::vector<std::string> all = texts;
    // Fields without an answer fall back to their own text: one text "typed" for two fields gives
    // "typed" and the second field's text. This has to happen before the erase, which ends the
    // life of `it`.
    for (size_t i = all.size(); i < fields; ++i) all.push_back(it->second.alert.textFields[i].text);
    pending_.erase(it);
    // Queued while the lock is held, so handlers are queued in the order the answers were
    // accepted. A null handler is skipped, but the alert is still removed and the observer still
    // told.
    if (handler) SerialQueue::main()->async([handler, action, all] { handler(action, all); });
    answered = answered_;
  }
  if (answered) answered(id);
  return Status();
}

void AlertCenter::setObserver(Presented presented, Answered answered) {
  std::lock_guard lock(mutex_);
  // Alerts already pending are not announced to the new observer, and a call that copied the old
  // one may still run it afterwards.
  presented_ = std::move(presented);
  answered_ = std::move(answered);
}

size_t AlertCenter::pendingCount() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

}  // namespace plat::ui
