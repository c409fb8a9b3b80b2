// GXNotifierDataList: the payloads of one list publication (a batch's
// entries), one GXNotifierData per value, all in one block that lives while
// the list or any item taken from it is held. The publishing walk borrows the
// items; each client's share travels as the list and the indices it passed,
// and the client's end takes an owning reference per item as it delivers, so
// the walk does no reference counting per item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXNotifierData.h"

class GXNotifierDataList {
 public:
  virtual ~GXNotifierDataList() = default;
  GXNotifierDataList(const GXNotifierDataList&) = delete;
  GXNotifierDataList& operator=(const GXNotifierDataList&) = delete;

  // Takes `values`; they are not copied.
  template <typename T>
  static std::shared_ptr<GXNotifierDataList> create(std::vector<T>&& values) {
    struct Holding final : GXNotifierDataList {
      explicit Holding(std::vector<T>&& v) : GXNotifierDataList(v.size()), values(std::move(v)) {
        for (std::size_t i = 0; i < values.size(); ++i) items_[i].setData(&values[i]);
      }
      std::vector<T> values;
    };
    return std::make_shared<Holding>(std::move(values));
  }

  std::size_t size() const { return size_; }
  // Item `i`, borrowed: valid while the list is held.
  GXNotifierData& item(std::size_t i) const { return items_[i]; }
  // Item `i`, holding the whole list.
  static std::shared_ptr<GXNotifierData> share(const std::shared_ptr<GXNotifierDataList>& list, std::size_t i) {
    return std::shared_ptr<GXNotifierData>(list, &list->items_[i]);
  }

 protected:
  explicit GXNotifierDataList(std::size_t size) : size_(size), items_(new Item[size]) {}

 private:
  struct Item final : GXNotifierData {
    Item() : GXNotifierData(nullptr, nullptr) {}
  };

  std::size_t size_;
  std::unique_ptr<Item[]> items_;
};
