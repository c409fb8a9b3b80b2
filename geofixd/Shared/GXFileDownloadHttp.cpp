/*
 * Runs one GET through request_ and streams its body into the file that the base class holds.
 * download() opens the file before it configures and sends the request; from then on the request
 * calls back inside the silo, with body chunks going to onResponseData() and the end of the
 * transfer to onResponse(). Whichever of them ends the transfer calls downloaded(), which syncs,
 * closes and reports, and then cancel(). The completion callback therefore runs while cancel() is
 * still to come, so it must neither destroy the download nor start another from inside.
 */
#include "geofixd/Shared/GXFileDownloadHttp.h"

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXLogInterface.h"

GXFileDownloadHttp::GXFileDownloadHttp(std::shared_ptr<GXSilo> silo, CompletionCallback callback, void* context,
                                       bool autoRedirect)
    : GXFileDownload(silo, callback, context),
      request_(silo, &GXFileDownloadHttp::onResponseThunk, &GXFileDownloadHttp::onResponseDataThunk, this),
      autoRedirect_(autoRedirect) {}

GXFileDownloadHttp::~GXFileDownloadHttp() {
  // The request stops before the file closes, so no chunk can arrive for a closed file.
  request_.cancel();
  closeFile();
}

bool GXFileDownloadHttp::download(const char* url, const char* localPath, double timeout) {
  // The label is used up before anything can fail, so a refused download cannot pass it on to the
  // next URL. The explicit clear() is needed because a moved-from string has no specified content.
  const std::string logged = loggedUrl.empty() ? std::string(url != nullptr ? url : "") : std::move(loggedUrl);
  loggedUrl.clear();
  if (request_.isInProgress()) {
    GXLOG("Generic", kGXLogWarning, "download in progress - canceling\n");
    request_.cancel();
  }
  // Each break lands on cancel() below, which closes the file again. openFile() has by then
  // truncated the target and set the byte count to 0, so even a refused URL costs the path its old
  // content.
  do {
    if (!openFile(localPath)) break;
    responseCode_ = -1;
    request_.setLoggedUrl(logged);
    if (!request_.setup(url, GXHttpRequest::kGet, nullptr)) {
      GXLOG_ERROR("could not setup http request\n");
      break;
    }
    if (!request_.setStreamProperty(kZFStreamPropertyHTTPShouldAutoredirect, autoRedirect_)) {
      GXLOG_ERROR("could not set automatic redirect property\n");
      break;
    }
    if (!request_.setStreamProperty(kZFStreamPropertyNoCellular, !isAllowCellular)) {
      GXLOG_ERROR("could not set kZFStreamPropertyNoCellular property\n");
      break;
    }
    if (!request_.setStreamProperty(kZFStreamPropertyHTTPUseSystemProxySettings, true)) {
      GXLOG_ERROR("could not set kZFStreamPropertyHTTPUseSystemProxySettings property\n");
      break;
    }
    GXLOG("Generic", kGXLogStatus, "HTTP: download, src, %s, dst, %s, timeout, %lf, autoRedirect, %d, isAllowCellular, %d\n",
          logged.c_str(), localPath, timeout, autoRedirect_ ? 1 : 0, isAllowCellular ? 1 : 0);
    if (request_.send(timeout)) return true;
    GXLOG_ERROR("could not send http request\n");
  } while (false);
  // No downloaded() here: the caller learns of the failure from the return value alone.
  cancel();
  return false;
}

void GXFileDownloadHttp::cancel() {
  request_.cancel();
  closeFile();
}

bool GXFileDownloadHttp::getInfoField(const std::string& name, std::string& value) {
  return request_.getInfoField(name, value);
}

bool GXFileDownloadHttp::getResponseDate(double& absoluteTime) { return request_.getResponseDate(absoluteTime); }

bool GXFileDownloadHttp::getLastModifiedDate(double& absoluteTime) {
  return request_.getLastModifiedDate(absoluteTime);
}

void GXFileDownloadHttp::writeJson(GX::Log::JSON::value_ostream& slot) const {
  GX::Log::JSON::object_ostream object = slot.object();
  {
    // The braces end member's life before the next field is written to the same object.
    GX::Log::JSON::value_ostream member = object.member("request");
    request_.writeJson(member);
  }
  object.write("responseCode", responseCode_);
}

void GXFileDownloadHttp::onResponseThunk(GXHttpRequest* request, const plat::HttpResponseHead* response,
                                         void* context) {
  auto* self = static_cast<GXFileDownloadHttp*>(context);
  self->silo_->assertInside();
  self->onResponse(request, response);
}

void GXFileDownloadHttp::onResponseDataThunk(GXHttpRequest* request, const uint8_t* bytes, size_t count,
                                             void* context) {
  auto* self = static_cast<GXFileDownloadHttp*>(context);
  self->silo_->assertInside();
  self->onResponseData(request, bytes, count);
}

void GXFileDownloadHttp::onResponseData(GXHttpRequest*, const uint8_t* bytes, size_t count) {
  GXLOG("Generic", kGXLogStatus, "HTTP: onResponseData, receieve payload of %zu bytes\n", count);
  // Chunks are at most 64 KiB, so the count fits the signed 32-bit length.
  if (bytes != nullptr && writeFile(bytes, static_cast<int32_t>(count))) return;
  GXLOG("Generic", kGXLogStatus, "HTTP: onResponseData failed to write data (either bogus or write error\n");
  // Reporting comes first, while the response can still be queried; cancel() then ends the
  // transfer so that onResponse() cannot report it again.
  downloaded(false);
  cancel();
}

void GXFileDownloadHttp::onResponse(GXHttpRequest* request, const plat::HttpResponseHead* response) {
  bool success = false;
  if (response == nullptr) {
    GXLOG("Generic", kGXLogWarning, "HTTP: read error\n");
  } else {
    responseCode_ = static_cast<int32_t>(response->status);
    // The body was written as it arrived, whatever the status: a 404 with 11 bytes leaves those 11
    // in the file, but success stays false.
    if (responseCode_ != 200) {
      GXLOG("Generic", kGXLogWarning, "HTTP: response is not OK - %d\n", responseCode_);
    } else if (bodySizeBytes_ > 0) {
      GXLOG("Generic", kGXLogStatus, "HTTP: read is OK\n");
      success = true;
    } else {
      GXLOG("Generic", kGXLogWarning, "HTTP: response contained no data\n");
    }
  }
  GXLOG("Generic", kGXLogStatus,
        "HTTP: onResponse, file downloaded, url, %s, code, %ld, success, %d, bodySizeBytes, %ld\n",
        request->url().c_str(), response != nullptr ? response->status : -1L, success ? 1 : 0,
        static_cast<long>(bodySizeBytes_));
  downloaded(success);
  cancel();
}
