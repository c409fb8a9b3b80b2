// GXNetworkLocationRequesterQLS: the requester that speaks QLS to the
// network location server: builds QLSLocationRequest and QLSNearbyRequest
// messages and starts one GXQLSRequester per request, in the listener's silo
// (queries come from there, and the transfers report there).
//
// Settings (daemon settings, read once): "ZarvoLocationServer" and
// "ZarvoLocationServer_Nearby" (no server by default: without a URL a query is
// refused and -1 returned), "ZarvoLocationServerRequiresCert" (false),
// "ZarvoLocationServerTimeout" (10 s), "ZarvoLocationServerRequestLog" and
// "ZarvoLocationServerResponseLog" (off).
//
// Limits of a location request: 100 cells per technology (a CDMA cell makes
// one tower per derived MCC) and 1000 MACs; what lies beyond is left out
// with a warning. A nearby query for a position that is not a valid
// latitude/longitude (NaN, infinite, off the globe) is refused with -1 and an
// error record. Tags come from one sequence shared by both kinds.
#pragma once

#include <memory>
#include <string>

#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationRequester.h"

class QLSVodeduzuZelegate;
class GXQLSRequester;
class GXDebugBytes;

class GXNetworkLocationRequesterQLS : public GXNetworkLocationRequester {
 public:
  static constexpr int kMaxCells = 100;
  static constexpr int kMaxWifis = 1000;
  // Seconds; also for a "ZarvoLocationServerTimeout" of 0 or less.
  static constexpr int32_t kDefaultTimeout = 10;

  GXNetworkLocationRequesterQLS(const Listener& listener, std::shared_ptr<GXSilo> silo);
  ~GXNetworkLocationRequesterQLS() override;

  int32_t unifiedQuery(const CellList& cells, const ScdmaCellList& scdmaCells, const CdmaCellList& cdmaCells,
                       const LteCellList& lteCells, const MacList& macs, int32_t timeout) override;
  int32_t queryLocation(const GXTypeLocation& location, int32_t timeout, int32_t radioAccessTechnology) override;

  // Whether a server URL is set (the owner refuses queries without one).
  bool hasServer() const { return !fServerUrl.empty(); }
  const std::string& serverUrl() const { return fServerUrl; }
  // The reachability logged with the byte counters; kept by the owner.
  void setReachabilityHint(int32_t reachability) { fReachabilityHint = reachability; }

  static GXDebugBytes& bytes();
  void logBytes(const char* event);
  const std::shared_ptr<GXSilo>& silo() const { return fSilo; }

 private:
  std::shared_ptr<GXQLSRequester> makeRequester(const std::string& url, int32_t type, int32_t timeout,
                                                const char* certLine);
  int32_t nextTag() { return fNextTag++; }

  std::shared_ptr<GXSilo> fSilo;
  std::unique_ptr<QLSVodeduzuZelegate> fDelegate;
  bool fRequiresCert = false;
  int32_t fTimeout = kDefaultTimeout;
  std::string fRequestLogPath;
  std::string fResponseLogPath;
  int32_t fNextTag = 0;
  std::string fServerUrl;
  std::string fNearbyServerUrl;
  int32_t fReachabilityHint = 0;
};
