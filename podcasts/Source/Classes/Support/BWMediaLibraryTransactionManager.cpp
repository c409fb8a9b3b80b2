/*
 * Puts each library request on one serial queue and returns at once; the blocks are moved into the
 * queued closure, so what they refer to must live until they have run.
 */
#include "podcasts/Source/Classes/Support/BWMediaLibraryTransactionManager.h"

#include "platform/dispatch/SerialQueue.h"
#include "platform/medialibrary/MediaLibrary.h"

BWMediaLibraryTransactionManager::BWMediaLibraryTransactionManager()
    : serialQueue_(plat::SerialQueue::create(kQueueLabel)) {}

void BWMediaLibraryTransactionManager::requestMediaLibraryWriteTransaction(Transaction transaction,
                                                                           std::function<void(bool)> completion) {
  serialQueue_->async([transaction = std::move(transaction), completion = std::move(completion)] {
    const bool ok = plat::medialibrary::MediaLibrary::defaultMediaLibrary().performWriteTransaction(transaction);
    // Called in the same queue step as the write, so no other request can run between a
    // transaction and its completion.
    if (completion) completion(ok);
  });
}

void BWMediaLibraryTransactionManager::requestMediaLibraryReadTransaction(
    std::function<void(plat::medialibrary::MediaLibrary&)> block) {
  serialQueue_->async([block = std::move(block)] {
    if (block) block(plat::medialibrary::MediaLibrary::defaultMediaLibrary());
  });
}
