// QLSVodeduzuZelegate: the delegate of every request of a
// GXNetworkLocationRequesterQLS. Turns each decoded answer into cell and
// access point records and feeds them to the requester's listener in series:
// CDMA, LTE and TD-SCDMA cells in one series each, GSM/UMTS cells and access
// points in batches of at most 50, one batch per 0.05 s (the lists that can
// be long). A query is complete when its transfer has finished and no batch
// is left; requestFinished is sent then, exactly once. Runs in the requester's
// silo, like the transfers it serves.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationRequester.h"
#include "platform/http/ProtobufRequester.h"

class GXNetworkLocationRequesterQLS;
class GXQLSRequester;
class QLSMessage;
class QLSCellTower;
class QLSWirelessAP;

class QLSVodeduzuZelegate : public plat::ProtobufRequesterDelegate {
 public:
  static constexpr size_t kBatchSize = 50;
  static constexpr double kBatchInterval = 0.05;

  // initWithRequester:
  explicit QLSVodeduzuZelegate(GXNetworkLocationRequesterQLS* requester);
  ~QLSVodeduzuZelegate() override;

  // Keeps the request alive until it has finished or failed.
  void track(std::shared_ptr<GXQLSRequester> request);

  void requesterDidReceiveResponse(plat::ProtobufRequester& requester, plat::ProtobufRequest& request) override;
  void requesterDidFinish(plat::ProtobufRequester& requester) override;
  void requesterDidFail(plat::ProtobufRequester& requester, const plat::ProtobufRequesterError& error) override;

  // Item decoding, public for the tests of its rules.
  static GXTypeLocation decodeLocation(const class QLSLocation& location, double timeReceived, int32_t defaultConfidence,
                                       bool accessPoint);

 private:
  template <typename Element>
  struct BatchData {
    std::shared_ptr<std::vector<std::shared_ptr<Element>>> data;
    size_t count = 0;
    size_t index = 0;
    double startTime = 0;
    std::shared_ptr<GXQLSRequester> requester;
  };

  void processCellBatch(std::shared_ptr<BatchData<QLSCellTower>> batch);
  void processWirelessBatch(std::shared_ptr<BatchData<QLSWirelessAP>> batch);
  void finished(GXQLSRequester& requester);
  void release(GXQLSRequester& requester);
  std::shared_ptr<GXQLSRequester> find(plat::ProtobufRequester& requester);

  GXNetworkLocationRequesterQLS* fRequester;
  std::unordered_map<const GXQLSRequester*, std::shared_ptr<GXQLSRequester>> fLive;
  // Last: queued batches find a destroyed delegate gone.
  GXWeakFactory<QLSVodeduzuZelegate> fWeak;
};
