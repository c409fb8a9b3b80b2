// A start to the tab bar's first frame: a new heap with App, the boot
// script's five tabs presented and read, their screens and the tab bar made
// and the 1920 x 1080 frame drawn; beside it the floor, the same five
// screens and tab bar built natively (no heap, no document) and drawn.
// Counter: the extra milliseconds the heap costs a start (to hold within 50).
#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "platform/image/Bitmap.h"
#include "platform/markup/AppContext.h"
#include "platform/markup/MarkupDocument.h"
#include "platform/markup/MenuItemViewController.h"
#include "platform/markup/ScriptGlobalObject.h"
#include "platform/markup/ScriptObject.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace {

using namespace plat;
using namespace plat::markup;

// Must yield the same five ids and titles as nativeScreens(), or the difference of the two timings
// also measures different screens.
constexpr const char* kBootScript =
    "(function () {"
    "  var tabs = [['unplayed', 'Unplayed'], ['podcasts', 'Podcasts'], ['featured', 'Featured'],"
    "              ['charts', 'Top Charts'], ['search', 'Search']];"
    "  var items = [];"
    "  for (var i = 0; i < tabs.length; ++i)"
    "    items.push('<menuItem id=\"' + tabs[i][0] + '\" title=\"' + tabs[i][1] + '\"/>');"
    "  App.presentDocument('<menuBar>' + items.join('') + '</menuBar>');"
    "})();";

class BenchApp : public ScriptObject {
 public:
  // Keeps the raw text instead of parsing it here; the string belongs to the benchmark loop, which
  // reads it only after the script has run.
  BenchApp(const std::shared_ptr<AppContext>& c, std::string* document) : ScriptObject(c) {
    setProperty("launchOptions", Value::dictionary());
    exportSelector("presentDocument:", [document](const ScriptArguments& a) -> StatusOr<ValueRef> {
      *document = a.at(0).value->str();
      return ValueRef();
    });
  }
};

// Both timings draw through this one function; it lets go of the window and tab bar on return, so
// that release counts too.
void drawTabs(std::vector<ui::ViewControllerRef> screens, image::Bitmap& frame) {
  auto window = std::make_shared<ui::Window>(image::makeRect(0, 0, 1920, 1080));
  auto tabs = std::make_shared<ui::TabBarController>(std::move(screens));
  window->setRootViewController(tabs);
  window->layoutIfNeeded();
  ui::LayerRenderer::render(*window->layer(), frame, 1, 0);
}

std::vector<ui::ViewControllerRef> nativeScreens() {
  const char* tabs[][2] = {{"unplayed", "Unplayed"}, {"podcasts", "Podcasts"}, {"featured", "Featured"},
                           {"charts", "Top Charts"}, {"search", "Search"}};
  std::vector<ui::ViewControllerRef> screens;
  for (const auto& t : tabs) {
    InterfaceElement e;
    e.name = "menuItem";
    e.attributes = {{"id", t[0]}, {"title", t[1]}};
    screens.push_back(std::make_shared<MenuItemViewController>(std::move(e)));
  }
  return screens;
}

void BM_StartToFirstFrame(benchmark::State& state) {
  // Made outside the loop, so neither start pays for allocating the pixels.
  image::Bitmap frame = *image::Bitmap::make(1920, 1080);
  // Summed by hand because each iteration holds both starts, and the library's own time covers
  // them together.
  double heapSeconds = 0, nativeSeconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto heap = AppContext::create();
    std::string document;
    std::promise<void> ran;
    // The lambda borrows locals by reference; the wait below keeps them in place until the script
    // is done.
    heap->evaluateAsync([&](ScriptGlobalObject& g) {
      (void)g.setObject("App", std::make_shared<BenchApp>(g.sharedAppContext(), &document));
      (void)heap->evaluateScript(kBootScript, "VIRazevive.js");
      ran.set_value();
    });
    ran.get_future().wait();
    // Parsed on this thread but still before t1, so the document counts toward the heap's side.
    auto doc = MarkupDocument::parse(document);
    std::vector<ui::ViewControllerRef> screens;
    // Made directly, as nativeScreens() does, so the interface factory is in neither timing.
    for (const auto& item : doc->menuItems) screens.push_back(std::make_shared<MenuItemViewController>(item));
    drawTabs(std::move(screens), frame);
    // Dropped before t1, so letting go of the heap is part of its cost.
    heap.reset();
    auto t1 = std::chrono::steady_clock::now();
    drawTabs(nativeScreens(), frame);
    auto t2 = std::chrono::steady_clock::now();
    heapSeconds += std::chrono::duration<double>(t1 - t0).count();
    nativeSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  // Ten iterations with sums of 0.5 s and 0.3 s give 50 ms, 30 ms and 20 ms extra.
  const double n = double(state.iterations());
  state.counters["heap_ms"] = heapSeconds / n * 1000;
  state.counters["native_ms"] = nativeSeconds / n * 1000;
  state.counters["extra_ms"] = (heapSeconds - nativeSeconds) / n * 1000;
}
BENCHMARK(BM_StartToFirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace
