// GXFileDownloadHttp: a file download over one GXHttpRequest (a GET). Only a
// 200 response with at least one body byte counts as success; any other
// status, an empty body, a read error, a time-out or a chunk that cannot be
// written is a failure. The file is left as written for the owner.
//
//   GXFileDownloadHttp d(silo, &Owner::onDone, owner, true);
//   if (!d.download("https://host/f", "/path/f.temp", 60.0)) { ... }
#pragma once

#include "geofixd/Shared/GXFileDownload.h"
#include "geofixd/Shared/GXHttpRequest.h"

class GXFileDownloadHttp : public GXFileDownload {
 public:
  GXFileDownloadHttp(std::shared_ptr<GXSilo> silo, CompletionCallback callback, void* context, bool autoRedirect);
  ~GXFileDownloadHttp() override;

  bool download(const char* url, const char* localPath, double timeout) override;
  void cancel() override;
  bool getInfoField(const std::string& name, std::string& value) override;
  bool getResponseDate(double& absoluteTime) override;
  using GXFileDownload::getInfoField;
  bool getLastModifiedDate(double& absoluteTime);

  int32_t responseCode() const { return responseCode_; }
  GXHttpRequest& request() { return request_; }
  // {"request": {"url": ...}, "responseCode": n}
  void writeJson(GX::Log::JSON::value_ostream& slot) const;

 private:
  static void onResponseThunk(GXHttpRequest* request, const plat::HttpResponseHead* response, void* context);
  static void onResponseDataThunk(GXHttpRequest* request, const uint8_t* bytes, size_t count, void* context);
  void onResponse(GXHttpRequest* request, const plat::HttpResponseHead* response);
  void onResponseData(GXHttpRequest* request, const uint8_t* bytes, size_t count);

  GXHttpRequest request_;
  bool autoRedirect_;
  int32_t responseCode_ = -1;
};
