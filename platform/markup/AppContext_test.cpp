#include "platform/markup/AppContext.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/markup/ManagedValue.h"
#include "platform/markup/ScriptGlobalObject.h"
#include "platform/markup/ScriptObject.h"
#include "platform/markup/StoreScriptObject.h"

namespace plat::markup {
namespace {

// Records what scripts hand it; echo answers its first argument.
class Recorder : public ScriptObject {
 public:
  explicit Recorder(const std::shared_ptr<AppContext>& c) : ScriptObject(c) {
    exportSelector("echo:", [](const ScriptArguments& a) -> StatusOr<ValueRef> {
      return a.empty() ? Value::null() : a[0].value;
    });
    exportSelector("keep:later:", [this](const ScriptArguments& a) -> StatusOr<ValueRef> {
      kept = a.size() > 1 ? a[1].function : nullptr;
      return ValueRef();
    });
    exportSelector("refuse", [](const ScriptArguments&) -> StatusOr<ValueRef> {
      return invalidArgumentError("refused");
    });
    setProperty("version", Value::int64(3));
  }
  std::shared_ptr<ManagedValue> kept;
};

// Runs `task` on the heap's queue and waits for it (the test's thread is
// not the main thread's run loop).
template <typename F>
auto onHeap(const std::shared_ptr<AppContext>& c, F task) {
  std::promise<decltype(task(c->globalObject()))> p;
  auto f = p.get_future();
  c->evaluateAsync([&](ScriptGlobalObject& g) { p.set_value(task(g)); });
  return f.get();
}

TEST(AppContextTest, ScriptsCallExportedMethodsByTheirSelectorsWithoutColons) {
  auto c = AppContext::create();
  ASSERT_TRUE(c);
  auto recorder = std::make_shared<Recorder>(c);
  ASSERT_TRUE(onHeap(c, [&](ScriptGlobalObject& g) { return g.setObject("rec", recorder); }).ok());
  Status s = onHeap(c, [&](ScriptGlobalObject&) {
    return c->evaluateScript(
        "if (typeof rec.echo !== 'function' || typeof rec.keeplater !== 'function') throw new Error('names');"
        "var r = rec.echo({a: [1, 2.5, 'x'], b: true, c: null});"
        "if (r.a[1] !== 2.5 || r.a[2] !== 'x' || r.b !== true || r.c !== null) throw new Error('echo');"
        "if (rec.version !== 3) throw new Error('property');"
        "var caught = ''; try { rec.refuse(); } catch (e) { caught = String(e); }"
        "if (caught.indexOf('TypeError') < 0 || caught.indexOf('refused') < 0) throw new Error(caught);"
        "var seen = []; rec.keeplater(1, function (x, y) { seen.push(x + y); return 'done'; });",
        "boot.js");
  });
  ASSERT_TRUE(s.ok()) << s.toString();
  // The kept function outlives its call and answers through the heap.
  ASSERT_TRUE(recorder->kept);
  std::promise<StatusOr<ValueRef>> answered;
  recorder->kept->callAsync({Value::int64(2), Value::int64(3)},
                            [&](const StatusOr<ValueRef>& r) { answered.set_value(r); });
  StatusOr<ValueRef> r = answered.get_future().get();
  ASSERT_TRUE(r.ok()) << r.status().toString();
  EXPECT_EQ((*r)->str(), "done");
  EXPECT_TRUE(onHeap(c, [&](ScriptGlobalObject&) {
                return c->evaluateScript("if (seen[0] !== 5) throw new Error('not called');", "check.js");
              }).ok());
}

TEST(AppContextTest, ScriptErrorsComeBackWithTheScriptsMessage) {
  auto c = AppContext::create();
  ASSERT_TRUE(c);
  struct Case {
    const char* source;
    const char* expected;
  };
  for (const Case& k : {Case{"var x = ;", "SyntaxError"}, Case{"throw new Error('boom');", "boom"},
                        Case{"undefinedThing();", "ReferenceError"}}) {
    Status s = onHeap(c, [&](ScriptGlobalObject&) { return c->evaluateScript(k.source, "bad.js"); });
    EXPECT_FALSE(s.ok()) << k.source;
    EXPECT_NE(s.message().find(k.expected), std::string::npos) << s.message();
  }
}

TEST(AppContextTest, TheHeapHasNoIoTimersOrModules) {
  auto c = AppContext::create();
  ASSERT_TRUE(c);
  Status s = onHeap(c, [&](ScriptGlobalObject&) {
    return c->evaluateScript(
        "var names = ['Duktape', 'require', 'print', 'alert', 'setTimeout', 'setInterval', 'XMLHttpRequest',"
        " 'fetch', 'module', 'exports', 'process'];"
        "for (var i = 0; i < names.length; ++i)"
        "  if (typeof this[names[i]] !== 'undefined') throw new Error(names[i] + ' is there');",
        "world.js");
  });
  EXPECT_TRUE(s.ok()) << s.toString();
}

TEST(AppContextTest, AHeapThatAsksForTooMuchMemoryGetsAnError) {
  auto c = AppContext::create();
  ASSERT_TRUE(c);
  Status s = onHeap(c, [&](ScriptGlobalObject&) {
    return c->evaluateScript("var a = ['x']; for (;;) a.push(a[a.length - 1] + a[a.length - 1]);", "hog.js");
  });
  EXPECT_FALSE(s.ok());
  EXPECT_LE(c->heapBytes(), AppContext::kMaxHeapBytes);
  // The heap still runs scripts afterwards.
  EXPECT_TRUE(onHeap(c, [&](ScriptGlobalObject&) { return c->evaluateScript("a = null; var b = 1 + 1;", "after.js"); }).ok());
}

TEST(AppContextTest, TheStoreObjectsBaseCallsBackWithNoArgument) {
  auto c = AppContext::create();
  ASSERT_TRUE(c);
  ASSERT_TRUE(onHeap(c, [&](ScriptGlobalObject& g) {
                return g.setObject("vdms", std::make_shared<StoreScriptObject>(g.sharedAppContext()));
              }).ok());
  ASSERT_TRUE(onHeap(c, [&](ScriptGlobalObject&) {
                return c->evaluateScript("var got = -1; vdms.playMedia({items: []}, function () { got = arguments.length; });",
                                         "store.js");
              }).ok());
  // The callback went through the heap's queue: a later task sees it.
  Status s = onHeap(c, [&](ScriptGlobalObject&) {
    return c->evaluateScript("if (got !== 0) throw new Error('got ' + got);", "check.js");
  });
  EXPECT_TRUE(s.ok()) << s.toString();
}

}  // namespace
}  // namespace plat::markup
