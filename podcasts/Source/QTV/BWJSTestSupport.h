// Test helpers of the script objects: store lookup results as the store
// simulator answers them, the explicit-content setting, and a script heap
// with the objects under test and a "test" object scripts report to.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/markup/AppContext.h"
#include "platform/markup/ScriptGlobalObject.h"
#include "platform/markup/ScriptObject.h"

#include "platform/json/Json.h"
#include "platform/store/testing/StoreSimulator.h"
#include "platform/value/Value.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

namespace bw_testing {

// The lookup result of one store id, fetched from the simulator; null when
// it does not know the id.
inline plat::ValueRef storeLookup(const plat::testing::StoreSimulator& sim, int64_t id) {
  std::string body;
  // curl, so no client code of ours reads the answer.
  if (FILE* p = popen(("curl -sf '" + sim.url("/lookup?p=product&id=" + std::to_string(id)) + "'").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) body.append(buffer, n);
    EXPECT_EQ(pclose(p), 0);
  }
  auto parsed = plat::json::parse(body);
  EXPECT_TRUE(parsed.ok()) << body;
  if (!parsed.ok()) return nullptr;
  plat::ValueRef results = (*parsed)->entry("results");
  return results ? results->entry(std::to_string(id)) : nullptr;
}

inline void allowExplicitContent(bool allowed) {
  BWUserDefaults::setInteger(BWEpisode::kExplicitContentRestrictionKey, allowed ? 1 : 0);
}

// test.report(value): each value a script reports, in order.
class ScriptReports : public plat::markup::ScriptObject {
 public:
  explicit ScriptReports(const std::shared_ptr<plat::markup::AppContext>& c) : ScriptObject(c) {
    exportSelector("report:", [this](const plat::markup::ScriptArguments& a) -> plat::StatusOr<plat::ValueRef> {
      std::lock_guard lock(mutex_);
      values_.push_back(a.empty() ? plat::Value::null() : a[0].value);
      return plat::ValueRef();
    });
  }
  std::vector<plat::ValueRef> values() const {
    std::lock_guard lock(mutex_);
    return values_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<plat::ValueRef> values_;
};

// One heap for a test. The test's thread waits for the heap's tasks, which
// only post to the main queue, never wait on it.
class ScriptHost {
 public:
  ScriptHost() : context(plat::markup::AppContext::create()), reports(std::make_shared<ScriptReports>(context)) {
    EXPECT_TRUE(install("test", reports).ok());
  }
  template <typename F>
  plat::Status onHeap(F task) {
    std::promise<plat::Status> p;
    auto f = p.get_future();
    context->evaluateAsync([&](plat::markup::ScriptGlobalObject& g) { p.set_value(task(g)); });
    return f.get();
  }
  plat::Status install(std::string_view name, const std::shared_ptr<plat::markup::ScriptObject>& object) {
    return onHeap([&](plat::markup::ScriptGlobalObject& g) -> plat::Status { return g.setObject(name, object); });
  }
  plat::Status setValue(std::string_view name, const plat::ValueRef& value) {
    return onHeap([&](plat::markup::ScriptGlobalObject& g) -> plat::Status { return g.setValue(name, *value); });
  }
  plat::Status run(std::string_view source) {
    return onHeap([&](plat::markup::ScriptGlobalObject&) -> plat::Status {
      return context->evaluateScript(source, "test.js");
    });
  }

  std::shared_ptr<plat::markup::AppContext> context;
  std::shared_ptr<ScriptReports> reports;
};

}  // namespace bw_testing
