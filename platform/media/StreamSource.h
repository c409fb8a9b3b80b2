// StreamSource: the bytes behind one open stream URL, read by the media core
// on its own stream thread (read, seek and size from that thread; cancel
// from any thread, which ends a read that waits).
//
// A file source reads a file whose real path (links resolved) lies inside
// one of the allowed folders. An http source fetches through HttpTransfer
// on the process's reactor: open waits for the response's head (a status
// other than 200/206 fails the open), reads wait for body bytes, and a seek
// moves the reading place, and a read that is not where the running
// transfer stands ends it and asks for the byte range at that place. With an
// asset cache, bytes it holds are read from it and fetched bytes go into it;
// an entry that knows its length needs no request to open.
// The transfer's events are run by the reading thread itself, so an unread
// body stops the transfer at HttpTransfer's in-flight bound. With a stall
// time-out a quiet host fails the wait for it, so no reader waits for good.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/StreamUrl.h"
#include "platform/status/StatusOr.h"

namespace plat {
class HttpSession;
}

namespace plat::media {

class AssetCache;

class StreamSource {
 public:
  struct Options {
    std::shared_ptr<HttpSession> session;  // the shared session when null
    std::vector<std::string> fileRoots;    // no file is allowed when empty
    // http(s) bytes read are kept here (keyed by URL) and read again from
    // it; none when null.
    std::shared_ptr<AssetCache> cache;
    // An http transfer that sends nothing for this many seconds (on
    // plat::Clock) while none of what it sent waits to be read fails the
    // open or read; 0 or less: it is waited for however long it takes (the
    // player's streams, whose waits are the stalls it reports).
    double stallTimeoutSeconds = 0;
  };

  static StatusOr<std::unique_ptr<StreamSource>> open(const StreamTarget& target, const Options& options);
  // The same in two steps, so that the source is there to be cancelled while
  // it opens: a file source is open when made; an http source waits for its
  // response's head in openNow, which cancel() ends.
  static StatusOr<std::unique_ptr<StreamSource>> prepare(const StreamTarget& target, const Options& options);
  virtual Status openNow() { return Status::okStatus(); }

  virtual ~StreamSource() = default;
  // Bytes read (0 at the end), or a negative number on an error.
  virtual int64_t read(char* buffer, uint64_t n) = 0;
  // The new offset, or a negative number when the source cannot go there.
  virtual int64_t seek(int64_t offset) = 0;
  // The whole length, or a negative number when unknown.
  virtual int64_t size() = 0;
  virtual void cancel() = 0;
  // While suspended (from any thread) an http source holds no transfer:
  // suspend() ends the running one and reads wait; after resume() a read
  // asks for the range at its place (unless the cache holds it).
  virtual void suspend() {}
  virtual void resume() {}
};

}  // namespace plat::media
