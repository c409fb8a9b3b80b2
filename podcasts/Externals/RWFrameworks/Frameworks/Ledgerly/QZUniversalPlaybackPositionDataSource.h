// QZUniversalPlaybackPositionDataSource: where playback-position sync reads
// and writes the application's episodes. A sync begins a transaction (the
// block hears each item taking part; a null context refuses the sync), then
// either cancels it or commits the server's winning records (the block
// answers the next one, nullopt at the end) with the new domain version.
// A commit answers whether the records and the domain version went in: a
// sync whose commit did not has failed, and the next one asks again.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZUniversalPlaybackPositionMediaItem.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZUniversalPlaybackPositionTransactionContext.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWUniversalPlaybackPositionMetadata.h"

class QZUniversalPlaybackPositionDataSource {
 public:
  using Context = std::shared_ptr<QZUniversalPlaybackPositionTransactionContext>;
  using ItemBlock = std::function<void(const QZUniversalPlaybackPositionMediaItem& item, bool& stop)>;
  using NextRecord = std::function<std::optional<RWUniversalPlaybackPositionMetadata>()>;

  virtual ~QZUniversalPlaybackPositionDataSource() = default;
  virtual Context beginTransactionWithItemsToSyncEnumerationBlock(const ItemBlock& block) = 0;
  virtual void cancelUniversalPlaybackPositionTransaction(const Context& context) = 0;
  virtual bool commitUniversalPlaybackPositionTransaction(const Context& context, const std::string& domainVersion,
                                                          const NextRecord& next) = 0;
};
