// GXConnectionMessage: one message of the named client channel: a name and
// an optional info payload.
//
// The info travels as it is on the wire: data holding a keyed archive
// (plat::ipc::archive), whose root dictionary is the payload; for a
// GXNameValuePair that is the pair's dictionary of typed values. A received
// message keeps the sender's connection and its reply slot only when the
// sender asked for a reply; the reply can then be sent once, from any
// thread. Messages are shared through shared_ptr; the frame of a message
// sent to many connections is encoded once (frame()), and each connection
// only numbers its own copy of the header.
//
// A reply may carry a shared-memory region instead of info (the daemon's
// large read-only blocks): sendReplyWithSharedRegion on the daemon's side,
// sharedRegion() on the client's, where it is mapped read-only.
//
// Decoding (getObject, getNameValuePair) admits archived objects (nested
// dictionaries with a "$class" entry) only of the classes the caller names;
// anything else, and any malformed info, gives none and the error record
// "The received data object is invalid.\n".
//
//   GXNameValuePair info;
//   info.set("Level", 3);
//   auto m = std::make_shared<GXConnectionMessage>("kGXConnectionMessagePing", info);
//   connection->sendMessage(m);
//   ...
//   GXNameValuePair in;
//   if (!received->getNameValuePair(in)) return;     // dropped
//   received->sendReply(in);
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ipc/Frame.h"
#include "platform/ipc/KeyedArchive.h"
#include "platform/value/Value.h"

class GXNameValuePair;

namespace plat::ipc {
class SharedMemoryRegion;
class StreamConnection;
}

class GXConnectionMessage {
 public:
  // The raw info of a message as it travels (data holding an archive), for
  // the sendReply form that passes it on unchanged.
  struct RawInfo {
    plat::ValueRef data;
  };

  explicit GXConnectionMessage(const std::string& name);
  GXConnectionMessage(const std::string& name, const GXNameValuePair& info);
  // No info when the object is none or cannot be archived (not a
  // dictionary, or holding kinds without a property-list form).
  GXConnectionMessage(const std::string& name, const plat::ValueRef& object);
  // A received frame; `remote` is kept only when the frame asks for a reply.
  GXConnectionMessage(const plat::ipc::Frame& received, const std::shared_ptr<plat::ipc::StreamConnection>& remote);
  // The same, taking the frame's info bytes instead of copying them.
  GXConnectionMessage(plat::ipc::Frame&& received, const std::shared_ptr<plat::ipc::StreamConnection>& remote);

  const std::string& getName() const { return name_; }

  // The unarchived info (a dictionary), or none: no info, info not data or
  // empty, or an archive that fails to decode against `allowedClasses`.
  plat::ValueRef getObject(const plat::ipc::AllowedClasses& allowedClasses = {}) const;
  // False when getObject gives none; else `out` is replaced by the object.
  bool getNameValuePair(GXNameValuePair& out, const plat::ipc::AllowedClasses& allowedClasses = {}) const;
  // The raw info value (data, its own copy of the bytes), or none.
  plat::ValueRef getInfo() const;
  // The info's bytes as they travel, or null when there is no info.
  const std::vector<uint8_t>* infoBytes() const { return hasInfo_ ? &info_ : nullptr; }

  // The message's frame (kind message, serial 0), encoded on first use and
  // immutable after; null when it cannot be framed (a name that is not text
  // or holds a NUL, a body over the frame limit). Any thread.
  const std::vector<uint8_t>* frame() const;

  // The region a received reply carried (shared-memory flag), or null.
  const std::shared_ptr<plat::ipc::SharedMemoryRegion>& sharedRegion() const { return region_; }
  void setSharedRegion(std::shared_ptr<plat::ipc::SharedMemoryRegion> region) { region_ = std::move(region); }

  // True while a reply can still be sent.
  bool expectsReply() const;

  // Each form sends the reply once and returns true. Without a reply slot
  // (never asked for, or already answered) they log "Unable to send reply, a
  // reply message does not exist.\n" and return false; the object forms also
  // return false when the object is none or cannot be archived, and the
  // reply stays available. A reply too large for a frame is answered with an
  // error reply instead (the peer's handler gets an empty message), logs
  // "Couldn't create NMQ message\n" and returns false.
  bool sendReply(const std::string& name, const plat::ValueRef& object);
  bool sendReply(const std::string& name, const RawInfo& info);
  bool sendReply(const GXNameValuePair& info);
  bool sendReply(const std::string& name, const GXNameValuePair& info);
  bool sendReply(const plat::ValueRef& object);
  // The reply carries `region` (its read-only descriptor beside the frame)
  // in place of info; the daemon keeps writing through its own mapping.
  // False, with the reply still available, for a null region.
  bool sendReplyWithSharedRegion(const std::string& name, std::shared_ptr<plat::ipc::SharedMemoryRegion> region);

 private:
  bool sendReplyBytes(const std::string& name, const std::vector<uint8_t>* info);
  // Takes the pending reply (its serial and channel) once; none, with an
  // error record, when there is none to send.
  std::shared_ptr<plat::ipc::StreamConnection> takeReply(uint64_t& serial);
  // getObject, reading the root's entries into `into` when given (see
  // plat::ipc::unarchive).
  plat::ValueRef decode(const plat::ipc::AllowedClasses& allowedClasses, const plat::ValueRef& into) const;

  std::string name_;
  mutable std::mutex mutex_;
  std::shared_ptr<plat::ipc::StreamConnection> remote_;
  std::optional<uint64_t> reply_;
  // The bytes themselves, not a data value: a message is made and read
  // once per send, and a value would be one more block each time.
  std::vector<uint8_t> info_;
  bool hasInfo_ = false;
  std::shared_ptr<plat::ipc::SharedMemoryRegion> region_;
  mutable std::once_flag framed_;
  mutable std::vector<uint8_t> frame_;
  mutable bool frameable_ = false;
};
