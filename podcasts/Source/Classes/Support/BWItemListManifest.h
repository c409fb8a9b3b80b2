// BWItemListManifest: a fixed list of player items made by the caller. The
// items keep the manifest index they were made with; setItems replaces them
// (posting "RWPlayerManifestDidChange") and leaves the index alone.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "podcasts/Source/Classes/Support/BWPlayerManifest.h"

class BWItemListManifest : public BWPlayerManifest {
 public:
  static std::shared_ptr<BWItemListManifest> create(std::vector<ItemRef> items);

  void setItems(std::vector<ItemRef> items);
  std::vector<ItemRef> items() const;
  uint64_t count() override;
  ItemRef objectAtIndex(uint64_t index) override;

  const Class& manifestClass() const override;

 protected:
  explicit BWItemListManifest(std::vector<ItemRef> items) : items_(std::move(items)) {}

 private:
  mutable std::mutex itemsMutex_;
  std::vector<ItemRef> items_;
};
