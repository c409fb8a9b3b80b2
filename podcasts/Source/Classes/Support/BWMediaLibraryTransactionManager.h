// BWMediaLibraryTransactionManager: the one funnel for reads and writes of
// the device's media library: every request runs on the serial queue
// "BWMediaLibraryManager", one at a time, in the order asked; callers never
// wait. A write hands its block to the library's write transaction and then
// calls the completion (if any) with the transaction's answer on that queue;
// a read gets the default library on that queue, without a transaction.
#pragma once

#include <functional>
#include <memory>

#include "podcasts/Source/Classes/Utility/BWSingleton.h"

namespace plat {
class SerialQueue;
namespace medialibrary {
class MediaLibrary;
}
}  // namespace plat

class BWMediaLibraryTransactionManager : public BWSingletonOf<BWMediaLibraryTransactionManager> {
 public:
  static constexpr const char* kQueueLabel = "BWMediaLibraryManager";
  using Transaction = std::function<bool()>;

  void requestMediaLibraryWriteTransaction(Transaction transaction) {
    requestMediaLibraryWriteTransaction(std::move(transaction), nullptr);
  }
  void requestMediaLibraryWriteTransaction(Transaction transaction, std::function<void(bool)> completion);
  void requestMediaLibraryReadTransaction(std::function<void(plat::medialibrary::MediaLibrary&)> block);

  const std::shared_ptr<plat::SerialQueue>& serialQueue() const { return serialQueue_; }

 private:
  friend class BWSingleton;
  BWMediaLibraryTransactionManager();
  std::shared_ptr<plat::SerialQueue> serialQueue_;
};
