// QZUniversalPlaybackPositionTransactionContext: a playback-position data
// source's context for one sync: the domain version its last successful sync
// committed, if any.
#pragma once

#include <optional>
#include <string>

class QZUniversalPlaybackPositionTransactionContext {
 public:
  virtual ~QZUniversalPlaybackPositionTransactionContext() = default;
  virtual std::optional<std::string> lastSyncedDomainVersion() const = 0;
};
