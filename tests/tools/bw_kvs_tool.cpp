// bw_kvs_tool get GETALL-URL PUTALL-URL [KEY...]: one GET of the keys (a
// GET-ALL from "0" without keys) of the domain "com.zarvo.podcasts" through
// the key-value-store client (under
// PLATFORM_ROOT, as the signed-in store account), each failure left to the
// controller's default resolution. Prints what the delegate heard as JSON,
// {"events": ["fail -1001", "finish", ...]}, once the controller is idle and
// the clamps' coalesced write has reached the Ledgerly preferences.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/json/Json.h"
#include "platform/testing/RunMainUntil.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreClampsController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWPreferences.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/testing/RWKeyValueStoreTestProcessor.h"

namespace {

struct Events : QZKeyValueStoreControllerDelegate {
  std::vector<std::string> heard;
  bool didFail(RWKeyValueStoreController&, const Transaction&, const RWKeyValueStoreError::Ref& e) override {
    heard.push_back("fail " + std::to_string(e->code));
    return false;
  }
  void didCancel(RWKeyValueStoreController&, const Transaction&, const RWKeyValueStoreError::Ref& e) override {
    heard.push_back("cancel " + std::to_string(e->code));
  }
  void didFinish(RWKeyValueStoreController&, const Transaction&) override { heard.push_back("finish"); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::string(argv[1]) != "get") {
    std::fprintf(stderr, "usage: bw_kvs_tool get GETALL-URL PUTALL-URL [KEY...]\n");
    return 2;
  }
  const std::vector<std::string> keys(argv + 4, argv + argc);
  auto events = std::make_shared<Events>();
  auto controller = RWKeyValueStoreController::create("com.zarvo.podcasts", argv[2], argv[3]);
  controller->setDelegate(events);
  auto processor = std::make_shared<RWKeyValueStoreTestProcessor>();
  if (keys.empty())
    controller->scheduleGetAllTransaction("0", processor);
  else
    controller->scheduleGetTransaction(keys, processor);
  // Each report ends either in a finish or a cancel; a clamp that cancels everything ends in its failure.
  auto ended = [&] {
    if (events->heard.empty() || !controller->isIdle()) return false;
    const std::string& last = events->heard.back();
    return last == "finish" || last.rfind("cancel", 0) == 0 || last == "fail -2005" || last == "fail -2002";
  };
  auto& clamps = RWKeyValueStoreClampsController::sharedClampsController();
  auto written = [&] {
    auto stored = RWPreferences::ledgerlyPreferences().objectForKey(RWKeyValueStoreClampsController::kPreferenceKey);
    return stored && stored->is(plat::Kind::Data) && stored->bytes() == clamps.archive();
  };
  if (!plat::testing::runMainUntil([&] { return ended() && written(); }, std::chrono::seconds(120))) {
    std::fprintf(stderr, "bw_kvs_tool: the exchange did not end\n");
    return 1;
  }
  auto list = plat::Value::array();
  for (const auto& e : events->heard) list->append(plat::Value::string(e));
  std::string out;
  plat::json::write(*plat::Value::dictionary({{"events", list}}), out);
  std::printf("%s\n", out.c_str());
  return 0;
}
