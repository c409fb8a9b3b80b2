#include "geofixd/Daemon/Core/GXConnectionMessage.h"

#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "platform/ipc/StreamConnection.h"

namespace {

// The archive of an object as info data; none when it cannot be archived.
plat::ValueRef archiveInfo(const plat::ValueRef& object) {
  if (!object) return nullptr;
  std::vector<uint8_t> bytes;
  if (!plat::ipc::archive(*object, bytes).ok()) return nullptr;
  return plat::Value::data(std::move(bytes));
}

}  // namespace

GXConnectionMessage::GXConnectionMessage(const std::string& name) : name_(name) {}

GXConnectionMessage::GXConnectionMessage(const std::string& name, const GXNameValuePair& info)
    : name_(name), info_(archiveInfo(info.getDictionary())) {}

GXConnectionMessage::GXConnectionMessage(const std::string& name, const plat::ValueRef& object)
    : name_(name), info_(archiveInfo(object)) {}

GXConnectionMessage::GXConnectionMessage(const plat::ipc::Frame& received,
                                         const std::shared_ptr<plat::ipc::StreamConnection>& remote)
    : GXConnectionMessage(plat::ipc::Frame(received), remote) {}

GXConnectionMessage::GXConnectionMessage(plat::ipc::Frame&& received,
                                         const std::shared_ptr<plat::ipc::StreamConnection>& remote)
    : name_(std::move(received.name)) {
  if (received.hasInfo) info_ = plat::Value::data(std::move(received.info));
  if (received.kind == plat::ipc::FrameKind::kMessageWantsReply && remote) {
    remote_ = remote;
    reply_ = received.serial;
  }
}

plat::ValueRef GXConnectionMessage::getObject(const plat::ipc::AllowedClasses& allowedClasses) const {
  if (!info_ || !info_->is(plat::Kind::Data) || info_->bytes().empty()) return nullptr;
  const auto& bytes = info_->bytes();
  auto object = plat::ipc::unarchive(bytes.data(), bytes.size(), allowedClasses);
  if (!object.ok()) {
    GXLOG_ERROR("The received data object is invalid.\n");
    return nullptr;
  }
  return std::move(*object);
}

bool GXConnectionMessage::getNameValuePair(GXNameValuePair& out, const plat::ipc::AllowedClasses& allowedClasses) const {
  plat::ValueRef object = getObject(allowedClasses);
  if (!object) return false;
  // The decoded dictionary is this call's alone: adopted, not copied twice.
  GXNameValuePair decoded(std::move(object));
  out.swap(decoded);
  return true;
}

const std::vector<uint8_t>* GXConnectionMessage::frame() const {
  std::call_once(framed_, [this] {
    const std::vector<uint8_t>* bytes = info_ && info_->is(plat::Kind::Data) ? &info_->bytes() : nullptr;
    frameable_ = plat::ipc::encodeFrame(plat::ipc::FrameKind::kMessage, 0, name_, bytes, frame_).ok();
  });
  return frameable_ ? &frame_ : nullptr;
}

bool GXConnectionMessage::expectsReply() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reply_.has_value();
}

bool GXConnectionMessage::sendReplyBytes(const std::string& name, const std::vector<uint8_t>* info) {
  std::shared_ptr<plat::ipc::StreamConnection> remote;
  uint64_t serial = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!reply_) {
      GXLOG_ERROR("Unable to send reply, a reply message does not exist.\n");
      return false;
    }
    serial = *reply_;
    remote = std::move(remote_);
    reply_.reset();
    remote_.reset();
  }
  remote->sendReply(serial, name, info);
  return true;
}

bool GXConnectionMessage::sendReply(const std::string& name, const plat::ValueRef& object) {
  if (!expectsReply()) {
    GXLOG_ERROR("Unable to send reply, a reply message does not exist.\n");
    return false;
  }
  // Archived straight into the bytes the reply carries: no data value.
  std::vector<uint8_t> bytes;
  if (!object || !plat::ipc::archive(*object, bytes).ok()) return false;
  return sendReplyBytes(name, &bytes);
}

bool GXConnectionMessage::sendReply(const std::string& name, const RawInfo& info) {
  return sendReplyBytes(name, info.data && info.data->is(plat::Kind::Data) ? &info.data->bytes() : nullptr);
}

bool GXConnectionMessage::sendReply(const GXNameValuePair& info) { return sendReply(name_, info.getDictionary()); }

bool GXConnectionMessage::sendReply(const std::string& name, const GXNameValuePair& info) {
  return sendReply(name, info.getDictionary());
}

bool GXConnectionMessage::sendReply(const plat::ValueRef& object) { return sendReply(name_, object); }
