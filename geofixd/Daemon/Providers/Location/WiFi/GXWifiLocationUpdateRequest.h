// GXWifiLocationUpdateRequest: a request for a fresh Wi-Fi position, and the
// Wi-Fi location provider's bookkeeping of the request in progress.
//
// Types: 0 none, 1 CPI, 2 reserved, 3 regular, 4 reserved (counted as an
// emergency type), 5 emergency. A greater type outranks a smaller one.
// reset() clears type, timestamp and scan count; lowPriority and urgent keep
// their values. A plain copyable value; no locking.
//
//   GXWifiLocationUpdateRequest request(GXWifiLocationUpdateRequest::kTypeRegular, false, now);
//   request.setUrgent(true);
//   GXLOG("Generic", kGXLogStatus, "%s\n", request.toString().c_str());
#pragma once

#include <cstdint>
#include <string>

class GXWifiLocationUpdateRequest {
 public:
  enum Type : int32_t {
    kTypeNone = 0,
    kTypeCpi = 1,
    kTypeReserved2 = 2,
    kTypeRegular = 3,
    kTypeReserved4 = 4,
    kTypeEmergency = 5,
  };

  GXWifiLocationUpdateRequest(int32_t type, bool lowPriority, double timestamp)
      : fType(type), fLowPriority(lowPriority), fTimestamp(timestamp) {}

  void reset() {
    fType = kTypeNone;
    fTimestamp = -1.0;
    fNumOfRequestedScans = 0;
  }

  bool isValid() const { return fType != kTypeNone; }
  bool isCpiRequest() const { return fType == kTypeCpi; }
  bool isEmergencyRequest() const { return fType == kTypeEmergency; }
  bool isAnyEmergencyType() const { return fType == kTypeReserved4 || fType == kTypeEmergency; }
  // Requests that may start another scan while one is in progress.
  bool isAtypicalRequest() const { return fType == kTypeCpi || isAnyEmergencyType(); }

  int32_t getType() const { return fType; }
  void setType(int32_t type) { fType = type; }
  bool isLowPriority() const { return fLowPriority; }
  void setLowPriority(bool lowPriority) { fLowPriority = lowPriority; }
  double getTimestamp() const { return fTimestamp; }
  void setTimestamp(double timestamp) { fTimestamp = timestamp; }
  int32_t getNumOfRequestedScans() const { return fNumOfRequestedScans; }
  void setNumOfRequestedScans(int32_t count) { fNumOfRequestedScans = count; }
  void incrementRequestedScans() { ++fNumOfRequestedScans; }
  bool isUrgent() const { return fUrgent; }
  void setUrgent(bool urgent) { fUrgent = urgent; }

  // "Request, type, 3 lowPriority, 0 urgent, 1 numOfRequestedScans, 0
  // timestatmp, 500000000.0, age, 2.5" with the age against the reference
  // clock (or against `now`).
  std::string toString() const;
  std::string toString(double now) const;

 private:
  int32_t fType;
  bool fLowPriority;
  double fTimestamp;
  int32_t fNumOfRequestedScans = 0;
  bool fUrgent = false;
};
