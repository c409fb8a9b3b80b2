#include "geofixd/Daemon/Core/GXConnectionMessage.h"

#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "platform/ipc/StreamConnection.h"

namespace {

constexpr size_t kSpareReplyBytes = 4096;

// The archive of an object into `bytes`; false when it cannot be archived.
bool archiveInfo(const plat::ValueRef& object, std::vector<uint8_t>& bytes) {
  return object && plat::ipc::archive(*object, bytes).ok();
}

}  // namespace

GXConnectionMessage::GXConnectionMessage(const std::string& name) : name_(name) {}

GXConnectionMessage::GXConnectionMessage(const std::string& name, const GXNameValuePair& info)
    : name_(name), hasInfo_(archiveInfo(info.getDictionary(), info_)) {}

GXConnectionMessage::GXConnectionMessage(const std::string& name, const plat::ValueRef& object)
    : name_(name), hasInfo_(archiveInfo(object, info_)) {}

GXConnectionMessage::GXConnectionMessage(const plat::ipc::Frame& received,
                                         const std::shared_ptr<plat::ipc::StreamConnection>& remote)
    : GXConnectionMessage(plat::ipc::Frame(received), remote) {}

GXConnectionMessage::GXConnectionMessage(plat::ipc::Frame&& received,
                                         const std::shared_ptr<plat::ipc::StreamConnection>& remote)
    : name_(std::move(received.name)) {
  if (received.hasInfo) {
    info_ = std::move(received.info);
    hasInfo_ = true;
  }
  region_ = std::move(received.region);
  if (received.kind == plat::ipc::FrameKind::kMessageWantsReply && remote) {
    remote_ = remote;
    reply_ = received.serial;
  }
}

plat::ValueRef GXConnectionMessage::getInfo() const { return hasInfo_ ? plat::Value::data(info_) : nullptr; }

plat::ValueRef GXConnectionMessage::getObject(const plat::ipc::AllowedClasses& allowedClasses) const {
  return decode(allowedClasses, nullptr);
}

plat::ValueRef GXConnectionMessage::decode(const plat::ipc::AllowedClasses& allowedClasses,
                                           const plat::ValueRef& into) const {
  if (!hasInfo_ || info_.empty()) return nullptr;
  auto object = plat::ipc::unarchive(info_.data(), info_.size(), allowedClasses, into);
  if (!object.ok()) {
    GXLOG_ERROR("The received data object is invalid.\n");
    return nullptr;
  }
  return std::move(*object);
}

bool GXConnectionMessage::getNameValuePair(GXNameValuePair& out, const plat::ipc::AllowedClasses& allowedClasses) const {
  // An empty store that no one else sees (the usual fresh one) is filled in
  // place: the same result as replacing its dictionary, one dictionary fewer.
  const plat::ValueRef& mine = out.getDictionary();
  if (mine && mine.use_count() == 1 && !mine->isFrozen() && mine->size() == 0)
    return decode(allowedClasses, mine) != nullptr;
  plat::ValueRef object = decode(allowedClasses, nullptr);
  if (!object) return false;
  // The decoded dictionary is this call's alone: adopted, not copied twice.
  GXNameValuePair decoded(std::move(object));
  out.swap(decoded);
  return true;
}

const std::vector<uint8_t>* GXConnectionMessage::frame() const {
  std::call_once(framed_, [this] {
    frameable_ = plat::ipc::encodeFrame(plat::ipc::FrameKind::kMessage, 0, name_, infoBytes(), frame_).ok();
  });
  return frameable_ ? &frame_ : nullptr;
}

bool GXConnectionMessage::expectsReply() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reply_.has_value();
}

bool GXConnectionMessage::sendReplyWithSharedRegion(const std::string& name,
                                                    std::shared_ptr<plat::ipc::SharedMemoryRegion> region) {
  if (!region) return false;
  uint64_t serial = 0;
  std::shared_ptr<plat::ipc::StreamConnection> remote = takeReply(serial);
  if (!remote) return false;
  if (!remote->sendReplyWithRegion(serial, name, std::move(region))) {
    // Not framed (a name that is no text) or the channel is closing: the
    // peer must not wait for a reply that cannot come.
    GXLOG_ERROR("Couldn't create NMQ message\n");
    remote->sendErrorReply(serial, "reply cannot be framed");
    return false;
  }
  return true;
}

std::shared_ptr<plat::ipc::StreamConnection> GXConnectionMessage::takeReply(uint64_t& serial) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!reply_) {
    GXLOG_ERROR("Unable to send reply, a reply message does not exist.\n");
    return nullptr;
  }
  serial = *reply_;
  reply_.reset();
  return std::move(remote_);
}

bool GXConnectionMessage::sendReplyBytes(const std::string& name, const std::vector<uint8_t>* info) {
  uint64_t serial = 0;
  std::shared_ptr<plat::ipc::StreamConnection> remote = takeReply(serial);
  if (!remote) return false;
  // A reply the channel cannot frame (a body over the frame limit) would
  // never reach the peer, which would wait for it until the connection
  // closes: it gets an error reply instead, as for any reply that fails.
  uint8_t header[plat::ipc::kFrameHeaderSize];
  if (!plat::ipc::encodeFrameHeader(plat::ipc::FrameKind::kReply, serial, name, info ? info->size() : 0,
                                    info != nullptr, header)
           .ok()) {
    GXLOG_ERROR("Couldn't create NMQ message\n");
    remote->sendErrorReply(serial, "reply cannot be framed");
    return false;
  }
  remote->sendReply(serial, name, info);
  return true;
}

bool GXConnectionMessage::sendReply(const std::string& name, const plat::ValueRef& object) {
  // Archived straight into the bytes the reply carries (no data value), and
  // before the slot is taken, so that the lock is taken once; a message
  // without a reply slot is rarely answered. The bytes live only until the
  // send has taken them, so a thread reuses one buffer for its replies (a
  // reply sent from within a send finds it taken and makes its own).
  thread_local std::vector<uint8_t> spare;
  std::vector<uint8_t> bytes = std::move(spare);
  bool sent = false;
  if (archiveInfo(object, bytes)) {
    sent = sendReplyBytes(name, &bytes);
  } else if (!expectsReply()) {
    GXLOG_ERROR("Unable to send reply, a reply message does not exist.\n");
  }
  // Kept only while small: one large reply does not pin its size.
  if (bytes.capacity() <= kSpareReplyBytes) spare = std::move(bytes);
  return sent;
}

bool GXConnectionMessage::sendReply(const std::string& name, const RawInfo& info) {
  return sendReplyBytes(name, info.data && info.data->is(plat::Kind::Data) ? &info.data->bytes() : nullptr);
}

bool GXConnectionMessage::sendReply(const GXNameValuePair& info) { return sendReply(name_, info.getDictionary()); }

bool GXConnectionMessage::sendReply(const std::string& name, const GXNameValuePair& info) {
  return sendReply(name, info.getDictionary());
}

bool GXConnectionMessage::sendReply(const plat::ValueRef& object) { return sendReply(name_, object); }
