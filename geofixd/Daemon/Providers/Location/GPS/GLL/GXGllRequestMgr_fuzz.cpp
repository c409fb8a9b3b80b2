// Outside bytes as the "GX-" pairs of the engine's configuration, each line
// "KEY VALUE" handed to the manager as the engine hands it over.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestMgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  GXGllRequestMgr* mgr = GXGllRequestMgr::instance();
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string line(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
    mgr->handleConfig(key.c_str(), value.c_str());
  }
  mgr->resetEngineState();
  return 0;
}
