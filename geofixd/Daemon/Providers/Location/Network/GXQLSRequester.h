// GXQLSRequester: one query to the network location server: the transport
// of one QLS request (a GXPCPBRequester without a kept-alive session) and the
// query's own marks (tag, type, start time and the flags that say when it is
// complete).
//
// The answer is decoded into a new instance of the request's response class;
// bytes that are not one fail the transfer (domain "PBRequester"). The answer's
// head (fields, final URL) is kept for the delegate; the peer counts as
// verified only for an https answer, since the transport never accepts an
// unverified TLS peer. With a request or response log path set, each body is
// appended to that file, created 0600 and never through a symbolic link.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "geofixd/External/QLS/QLSLocationRequest.h"
#include "geofixd/External/QLS/QLSNearbyRequest.h"
#include "geofixd/Shared/GXPCPBRequester.h"

class GXQLSRequester : public GXPCPBRequester {
 public:
  GXQLSRequester(std::string url, plat::ProtobufRequesterDelegate* delegate, plat::HttpExecutor executor);
  ~GXQLSRequester() override;

  void addRequest(std::shared_ptr<QLSLocationRequest> request);
  void addRequest(std::shared_ptr<QLSNearbyRequest> request);
  // The decoded answer, once requesterDidReceiveResponse is called.
  const std::shared_ptr<QLSMessage>& response() const { return fResponse; }
  const std::shared_ptr<QLSMessage>& qlsRequest() const { return fRequest; }

  // Bytes of the encoded request; bytes of the answer's body.
  size_t uploadPayloadSize() const { return fEncoded.size(); }
  uint64_t downloadPayloadSize() const { return fDownloaded; }
  const plat::HttpResponseHead& responseHead() const { return fHead; }
  bool peerVerified() const;

  void setRequestLogPath(std::string path) { fRequestLogPath = std::move(path); }
  void setResponseLogPath(std::string path) { fResponseLogPath = std::move(path); }

  int32_t tag() const { return fTag; }
  void setTag(int32_t v) { fTag = v; }
  int32_t type() const { return fType; }
  void setType(int32_t v) { fType = v; }
  double timestamp() const { return fTimestamp; }
  void setTimestamp(double v) { fTimestamp = v; }
  bool processingCellTowers() const { return fProcessingCellTowers; }
  void setProcessingCellTowers(bool v) { fProcessingCellTowers = v; }
  bool processingWirelessAPs() const { return fProcessingWirelessAPs; }
  void setProcessingWirelessAPs(bool v) { fProcessingWirelessAPs = v; }
  bool finished() const { return fFinished; }
  void setFinished(bool v) { fFinished = v; }

 protected:
  plat::StatusOr<std::unique_ptr<Connection>> makeConnection(plat::HttpRequestSpec&& spec,
                                                            plat::HttpTransferEvents&& events) override;

 private:
  // The transport's view of the request: its code, bytes and answer.
  class Exchange : public plat::ProtobufRequest {
   public:
    explicit Exchange(GXQLSRequester& owner) : owner_(owner) {}
    uint32_t requestTypeCode() const override { return owner_.fTypeCode; }
    std::string encode() const override;
    plat::Status decodeResponse(std::string_view bytes) override;

   private:
    GXQLSRequester& owner_;
  };

  static void appendToLog(const std::string& path, std::string_view bytes);

  Exchange fExchange{*this};
  std::shared_ptr<QLSMessage> fRequest;
  std::function<std::shared_ptr<QLSMessage>()> fMakeResponse;
  uint32_t fTypeCode = 0;
  std::string fEncoded;
  std::shared_ptr<QLSMessage> fResponse;
  plat::HttpResponseHead fHead;
  uint64_t fDownloaded = 0;
  std::string fRequestLogPath;
  std::string fResponseLogPath;

  int32_t fTag = 0;
  int32_t fType = 0;
  double fTimestamp = 0;
  bool fProcessingCellTowers = false;
  bool fProcessingWirelessAPs = false;
  bool fFinished = false;
};
