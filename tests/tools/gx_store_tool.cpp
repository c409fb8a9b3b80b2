// gx_store_tool: drives persistent stores and the daemon cache for the
// process-level tests.
//
//   gx_store_tool store <name> <domain> key=value...  set ints (digits) or strings, store
//   gx_store_tool dump <name> <domain>                 load, print "key=value" lines
//   gx_store_tool cache key=value...                   set in the daemon cache, shut down
//   gx_store_tool cache-clear-start                    make the daemon cache, shut down
//   gx_store_tool leap [set <n>]...                    print the leap-second count after each step
//
// Exit status 0 on success, 1 when a store reports failure, 2 on bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Utilities/GXCommonGpsTime.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXPersistentStore.h"

namespace {

bool isInteger(const std::string& text) {
  if (text.empty()) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

bool setPairs(GXNameValuePair& store, char** begin, char** end) {
  for (char** arg = begin; arg != end; ++arg) {
    const std::string pair = *arg;
    const size_t equals = pair.find('=');
    if (equals == std::string::npos) return false;
    const std::string key = pair.substr(0, equals);
    const std::string value = pair.substr(equals + 1);
    if (isInteger(value))
      store.set(key, std::stoi(value));
    else
      store.set(key, value);
  }
  return true;
}

void printPairs(const GXNameValuePair& store) {
  std::vector<std::string> keys;
  store.getKeys(keys);
  for (const auto& key : keys) {
    int number = 0;
    std::string text;
    if (store.get(key, number, -1))
      printf("%s=%d\n", key.c_str(), number);
    else if (store.get(key, text, -1))
      printf("%s=%s\n", key.c_str(), text.c_str());
    else
      printf("%s=?\n", key.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string command = argv[1];
  if ((command == "store" || command == "dump") && argc >= 4) {
    const auto domain = static_cast<GXPersistentStore::Domain>(std::atoi(argv[3]));
    GXPersistentStore store(GXSilo::main(), argv[2], domain, 0, 2);
    if (command == "dump") {
      printPairs(store);
      return 0;
    }
    if (!setPairs(store, argv + 4, argv + argc)) return 2;
    const bool stored = store.store();
    printf("%s\n", store.getPath().c_str());
    return stored ? 0 : 1;
  }
  if (command == "cache") {
    if (!setPairs(*GXDaemonCache::instance(), argv + 2, argv + argc)) return 2;
    GXDaemonCache::shutdownInstance();
    return GXDaemonCache::instance()->isDirty() ? 1 : 0;
  }
  if (command == "cache-clear-start") {
    printf("%d\n", GXDaemonCache::instance()->count());
    GXDaemonCache::shutdownInstance();
    return 0;
  }
  if (command == "leap") {
    printf("%d\n", GXCommonGetGpsUtcLeapSeconds());
    for (int i = 2; i + 1 < argc; i += 2) {
      if (std::strcmp(argv[i], "set") != 0) return 2;
      GXCommonSetGpsUtcLeapSeconds(std::atoi(argv[i + 1]));
      printf("%d\n", GXCommonGetGpsUtcLeapSeconds());
    }
    GXDaemonCache::shutdownInstance();
    return 0;
  }
  return 2;
}
