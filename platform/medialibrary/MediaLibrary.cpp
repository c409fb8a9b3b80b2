/*
 * Keeps media items in memory, each a dictionary of values by property name, and finds them by
 * persistent id or media type. Two levels of locks guard this: the library's recursive mutex
 * covers the id map, and an entity's own mutex covers its values. A query by type takes the
 * library lock first and then each item's in turn, while the entity methods themselves take no
 * library lock.
 */
#include "platform/medialibrary/MediaLibrary.h"

namespace plat::medialibrary {

// Copies the caller's dictionary, so later changes to it do not reach the entity. Null or a value
// of another kind gives an empty dictionary, so the other methods can use values_ without a null
// check.
MediaEntity::MediaEntity(ValueRef values)
    : values_(values && values->is(Kind::Dictionary) ? values->copy() : Value::dictionary()) {}

ValueRef MediaEntity::valueForProperty(const std::string& property) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_->entry(property);
}

void MediaEntity::setValueForProperty(const ValueRef& value, const std::string& property) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (value) values_->setEntry(property, value);
  else values_->removeEntry(property);
}

void MediaEntity::enumerateValuesForProperties(const std::vector<std::string>& properties,
                                               const Visitor& visitor) const {
  std::vector<std::pair<std::string, ValueRef>> found;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& p : properties)
      if (auto v = values_->entry(p)) found.emplace_back(p, v);
  }
  // Outside the lock: a visitor may read the entity again.
  for (const auto& [p, v] : found) visitor(p, v);
}

bool MediaEntity::isOn(const ValueRef& value) {
  if (!value) return false;
  if (value->is(Kind::Boolean)) return value->boolValue();
  if (!value->is(Kind::Number)) return false;
  // As a double: a fraction such as 0.5 is not 0, though it is no whole number.
  double n = 0;
  value->numberAs(n);
  return n != 0;
}

MediaLibrary& MediaLibrary::defaultMediaLibrary() {
  // The reference is to a heap object that is not deleted, so no destructor runs at exit while
  // another thread may still use the library.
  static MediaLibrary& library = *new MediaLibrary();
  return library;
}

void MediaLibrary::addItem(std::shared_ptr<MediaItem> item) {
  if (!item) return;
  // Stays 0 for an item without the property, so two such items share key 0 and the second
  // replaces the first.
  int64_t id = 0;
  if (auto v = item->valueForProperty(MediaItem::kPersistentID)) v->numberAs(id);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  items_[static_cast<uint64_t>(id)] = std::move(item);
}

std::shared_ptr<MediaItem> MediaLibrary::itemWithPersistentID(uint64_t persistentID) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = items_.find(persistentID);
  return it == items_.end() ? nullptr : it->second;
}

size_t MediaLibrary::itemCount() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return items_.size();
}

std::vector<std::shared_ptr<MediaItem>> MediaLibrary::itemsWithMediaType(int64_t mask) const {
  std::vector<std::shared_ptr<MediaItem>> found;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const auto& [id, item] : items_) {
    int64_t type = 0;
    // An item without a type, or with one that is no number, is passed over. The map's key order
    // makes the result ascend by id.
    if (auto v = item->valueForProperty(MediaItem::kMediaType); v && v->numberAs(type) && (type & mask) != 0)
      found.push_back(item);
  }
  return found;
}

bool MediaLibrary::performWriteTransaction(const std::function<bool()>& block) {
  // Recursive: the block reads the library it runs on.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A null block answers false. Changes made by a block that answers false stay, as nothing here
  // undoes them.
  return block && block();
}

}  // namespace plat::medialibrary
