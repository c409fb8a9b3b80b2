#include "platform/objectgraph/ObjectID.h"

#include <atomic>
#include <charconv>
#include <tuple>

#include "platform/objectgraph/ObjectModel.h"

namespace plat::objectgraph {

namespace {
const std::string kEmpty;
std::atomic<uint64_t> nextTemporary{1};
}  // namespace

ObjectID ObjectID::permanent(std::string storeUuid, std::string entity, int64_t primaryKey) {
  ObjectID id;
  id.data_ = std::make_shared<const Data>(Data{std::move(storeUuid), std::move(entity), primaryKey, 0});
  return id;
}

ObjectID ObjectID::temporary(std::string entity) {
  ObjectID id;
  id.data_ = std::make_shared<const Data>(Data{std::string(), std::move(entity), 0, nextTemporary++});
  return id;
}

const std::string& ObjectID::entityName() const { return data_ ? data_->entity : kEmpty; }
const std::string& ObjectID::storeUuid() const { return data_ ? data_->storeUuid : kEmpty; }

std::string ObjectID::uriRepresentation() const {
  if (!data_) return std::string();
  if (isTemporary()) return "x-objectgraph-temp://" + data_->entity + std::string("/t") + std::to_string(data_->temporaryNumber);
  return "x-objectgraph://" + data_->storeUuid + "/" + data_->entity + std::string("/p") + std::to_string(data_->primaryKey);
}

std::optional<ObjectID> ObjectID::fromURI(const std::string& uri) {
  static const std::string prefix = "x-objectgraph://";
  if (uri.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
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
  if (ec != std::errc() || ptr != last || pk <= 0) return std::nullopt;
  return permanent(std::move(store), std::move(entity), pk);
}

bool operator==(const ObjectID& a, const ObjectID& b) {
  if (a.data_ == b.data_) return true;
  if (!a.data_ || !b.data_) return false;
  return a.data_->primaryKey == b.data_->primaryKey && a.data_->temporaryNumber == b.data_->temporaryNumber &&
         a.data_->entity == b.data_->entity && a.data_->storeUuid == b.data_->storeUuid;
}

bool operator<(const ObjectID& a, const ObjectID& b) {
  if (!a.data_ || !b.data_) return !a.data_ && b.data_;
  return std::tie(a.data_->storeUuid, a.data_->entity, a.data_->primaryKey, a.data_->temporaryNumber) <
         std::tie(b.data_->storeUuid, b.data_->entity, b.data_->primaryKey, b.data_->temporaryNumber);
}

size_t ObjectID::hash() const {
  if (!data_) return 0;
  size_t h = std::hash<std::string>()(data_->entity);
  h ^= std::hash<int64_t>()(data_->primaryKey) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  h ^= std::hash<uint64_t>()(data_->temporaryNumber) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

}  // namespace plat::objectgraph
