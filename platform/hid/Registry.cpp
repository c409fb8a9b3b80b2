/*
 * Keeps entries in the order they were added and searches them from the front, so the first match
 * wins. The pointers returned point into the vector, and a later add() may invalidate them.
 */
#include "platform/hid/Registry.h"

namespace plat::hid {

uint64_t Registry::add(Entry entry) {
  // Position plus one, replacing any id the caller set; findById() relies on it.
  entry.id = entries_.size() + 1;
  if (!entry.properties || !entry.properties->is(Kind::Dictionary)) entry.properties = Value::dictionary();
  entries_.push_back(std::move(entry));
  return entries_.back().id;
}

const Registry::Entry* Registry::findByName(std::string_view name) const {
  for (const Entry& e : entries_)
    if (e.name == name) return &e;
  return nullptr;
}

const Registry::Entry* Registry::findByClass(std::string_view className) const {
  for (const Entry& e : entries_)
    if (e.className == className) return &e;
  return nullptr;
}

const Registry::Entry* Registry::findMatching(std::string_view className, const ValueRef& match) const {
  for (const Entry& e : entries_) {
    if (e.className != className) continue;
    // A null or non-dictionary `match` finds nothing, while an empty dictionary matches the
    // class's first entry.
    bool all = match && match->is(Kind::Dictionary);
    if (all) {
      for (const auto& [key, wanted] : match->entries()) {
        ValueRef have = e.properties->entry(key);
        all = all && have && wanted && have->equals(*wanted);
      }
    }
    if (all) return &e;
  }
  return nullptr;
}

const Registry::Entry* Registry::findById(uint64_t id) const {
  return id >= 1 && id <= entries_.size() ? &entries_[id - 1] : nullptr;
}

}  // namespace plat::hid
