#include "geofixd/Daemon/Providers/Location/Network/GXQLSRequester.h"

#include <fcntl.h>
#include <unistd.h>

#include "geofixd/Shared/GXLogInterface.h"

GXQLSRequester::GXQLSRequester(std::string url, plat::ProtobufRequesterDelegate* delegate,
                               plat::HttpExecutor executor)
    : GXPCPBRequester(std::move(url), delegate, std::move(executor)) {
  setRequest(&fExchange);
  // An answer names at most the 1000 access points and 4 x 100 cells asked
  // for and a few hundred surrounding ones, some 40 bytes each: 1 MiB is
  // ample, and bounds what one answer costs once decoded (~40 x its bytes).
  setMaxResponseBytes(1024 * 1024);
}

GXQLSRequester::~GXQLSRequester() { cancel(); }

void GXQLSRequester::addRequest(std::shared_ptr<QLSLocationRequest> request) {
  fTypeCode = request->requestTypeCode();
  fEncoded = request->data();
  fMakeResponse = [] { return std::shared_ptr<QLSMessage>(QLSLocationRequest::makeResponse()); };
  fRequest = std::move(request);
}

void GXQLSRequester::addRequest(std::shared_ptr<QLSNearbyRequest> request) {
  fTypeCode = request->requestTypeCode();
  fEncoded = request->data();
  fMakeResponse = [] { return std::shared_ptr<QLSMessage>(QLSNearbyRequest::makeResponse()); };
  fRequest = std::move(request);
}

bool GXQLSRequester::peerVerified() const { return fHead.url.rfind("https://", 0) == 0; }

std::string GXQLSRequester::Exchange::encode() const {
  if (!owner_.fRequestLogPath.empty()) appendToLog(owner_.fRequestLogPath, owner_.fEncoded);
  return owner_.fEncoded;
}

plat::Status GXQLSRequester::Exchange::decodeResponse(std::string_view bytes) {
  if (!owner_.fResponseLogPath.empty()) appendToLog(owner_.fResponseLogPath, bytes);
  if (!owner_.fMakeResponse) return plat::Status(plat::StatusCode::kInvalidArgument, "no request");
  std::shared_ptr<QLSMessage> response = owner_.fMakeResponse();
  plat::PBDataReader reader(bytes);
  if (!response->readFrom(reader)) {
    return plat::Status(plat::StatusCode::kInvalidArgument,
                        "answer is not a " + std::string(response->className()) + " (" +
                            std::to_string(bytes.size()) + " bytes)");
  }
  owner_.fResponse = std::move(response);
  return plat::Status();
}

plat::StatusOr<std::unique_ptr<plat::ProtobufRequester::Connection>> GXQLSRequester::makeConnection(
    plat::HttpRequestSpec&& spec, plat::HttpTransferEvents&& events) {
  // Keep the head and count the body on the way to the base's handlers.
  auto onHead = std::move(events.onHead);
  events.onHead = [this, onHead](const plat::HttpResponseHead& head) {
    fHead = head;
    if (onHead) onHead(head);
  };
  auto onData = std::move(events.onData);
  events.onData = [this, onData](std::string_view chunk) {
    fDownloaded += chunk.size();
    if (onData) onData(chunk);
  };
  return GXPCPBRequester::makeConnection(std::move(spec), std::move(events));
}

void GXQLSRequester::appendToLog(const std::string& path, std::string_view bytes) {
  // These files hold MAC addresses and positions: owner-only, and never
  // written through a link someone else placed.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    GXLOG("Generic", kGXLogWarning, "query: could not open log %s\n", path.c_str());
    return;
  }
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) break;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  ::close(fd);
}
