/*
 * Makes, compares, orders, hashes and parses object ids, each a pointer to a shared (store uuid,
 * entity) pair plus two numbers. Both factories take that pointer from one intern table, so equal
 * pairs give the same address and equality can compare pointers instead of strings. A primary key
 * of 0 marks a non-null id as temporary, and the temporary number then tells such ids apart.
 */
#include "platform/objectgraph/ObjectID.h"

#include <atomic>
#include <charconv>
#include <memory>
#include <mutex>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "platform/objectgraph/ObjectModel.h"

namespace plat::objectgraph {

struct ObjectID::Key {
  std::string storeUuid;
  std::string entity;
  size_t hash = 0;
};

namespace {
const std::string kEmpty;
// Starts at 1, so 0 stays the value of ids that have no temporary number.
std::atomic<uint64_t> nextTemporary{1};

struct PairHash {
  size_t operator()(const std::pair<std::string, std::string>& p) const {
    return std::hash<std::string>()(p.first) * 31 + std::hash<std::string>()(p.second);
  }
};
}  // namespace

// Looks in this thread's four recent entries first, then in the locked table, where operator[]
// leaves a null slot for a new pair. Keys are never erased or replaced, so the raw pointers held
// by ids and by the thread caches stay valid.
const ObjectID::Key* ObjectID::intern(const std::string& storeUuid, const std::string& entity) {
  // The pairs a thread used last answer without the lock.
  thread_local const Key* recent[4] = {};
  thread_local unsigned next = 0;
  for (const Key* k : recent)
    if (k && k->entity == entity && k->storeUuid == storeUuid) return k;
  // Never freed: ids are plain values that may outlive every store.
  static std::mutex& mutex = *new std::mutex;
  static auto& keys = *new std::unordered_map<std::pair<std::string, std::string>, std::unique_ptr<Key>, PairHash>;
  std::lock_guard lock(mutex);
  auto& slot = keys[{storeUuid, entity}];
  if (!slot) slot = std::make_unique<Key>(Key{storeUuid, entity, PairHash()({storeUuid, entity})});
  recent[next++ % 4] = slot.get();
  return slot.get();
}

ObjectID ObjectID::permanent(std::string storeUuid, std::string entity, int64_t primaryKey) {
  ObjectID id;
  id.key_ = intern(storeUuid, entity);
  id.primaryKey_ = primaryKey;
  return id;
}

ObjectID ObjectID::temporary(std::string entity) {
  ObjectID id;
  id.key_ = intern(std::string(), entity);
  id.temporaryNumber_ = nextTemporary++;
  return id;
}

ObjectID ObjectID::withPrimaryKey(int64_t primaryKey) const {
  ObjectID id;
  id.key_ = key_;
  id.primaryKey_ = primaryKey;
  return id;
}

const std::string& ObjectID::entityName() const { return key_ ? key_->entity : kEmpty; }
const std::string& ObjectID::storeUuid() const { return key_ ? key_->storeUuid : kEmpty; }

std::string ObjectID::uriRepresentation() const {
  if (!key_) return std::string();
  if (isTemporary()) return "x-objectgraph-temp://" + key_->entity + std::string("/t") + std::to_string(temporaryNumber_);
  return "x-objectgraph://" + key_->storeUuid + "/" + key_->entity + std::string("/p") + std::to_string(primaryKey_);
}

std::optional<ObjectID> ObjectID::fromURI(const std::string& uri) {
  constexpr std::string_view prefix = "x-objectgraph://";
  if (std::string_view(uri).substr(0, prefix.size()) != prefix) return std::nullopt;
  // With store AB, entity Person and key 12, the prefix takes 16 characters, a is 18, b is 25 and
  // the digits start at 27.
  size_t a = uri.find('/', prefix.size());
  if (a == std::string::npos) return std::nullopt;
  size_t b = uri.find('/', a + 1);
  if (b == std::string::npos || b + 2 > uri.size() || uri[b + 1] != 'p') return std::nullopt;
  std::string store = uri.substr(prefix.size(), a - prefix.size());
  std::string entity = uri.substr(a + 1, b - a - 1);
  if (store.empty() || !isValidModelName(entity)) return std::nullopt;
  int64_t pk = 0;
  const char* first = uri.data() + b + 2;
  const char* last = uri.data() + uri.size();
  auto [ptr, ec] = std::from_chars(first, last, pk);
  // from_chars reports missing digits and overflow, and ptr != last refuses trailing text such as
  // "12x". A key of 0 would make the id read as temporary.
  if (ec != std::errc() || ptr != last || pk <= 0) return std::nullopt;
  return permanent(std::move(store), std::move(entity), pk);
}

bool operator<(const ObjectID& a, const ObjectID& b) {
  if (!a.key_ || !b.key_) return !a.key_ && b.key_;
  // Keys at different addresses differ in at least one string, so this comparison never ties.
  if (a.key_ != b.key_)
    return std::tie(a.key_->storeUuid, a.key_->entity) < std::tie(b.key_->storeUuid, b.key_->entity);
  return std::tie(a.primaryKey_, a.temporaryNumber_) < std::tie(b.primaryKey_, b.temporaryNumber_);
}

size_t ObjectID::hash() const {
  if (!key_) return 0;
  size_t h = key_->hash;
  h ^= static_cast<size_t>(primaryKey_) * 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  h ^= static_cast<size_t>(temporaryNumber_) * 0xc2b2ae3d27d4eb4full + (h << 6) + (h >> 2);
  return h;
}

}  // namespace plat::objectgraph
