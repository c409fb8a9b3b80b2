// The HTML test plus stripping of a 20 KB episode description, beside
// libxml2's HTML parser alone (parse and free) on the same bytes.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include <string>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"

namespace {

// A description as feeds write them: paragraphs, links, emphasis, entities.
const std::string& description() {
  // Built on the first call and kept for the process, so later calls cost no more than the
  // initialisation check. Both benchmarks therefore work on the same bytes.
  static const std::string text = [] {
    std::string s;
    // The size is tested before a paragraph is added, so the last one is whole and the text ends a
    // little above 20 * 1024 = 20480 bytes.
    for (int i = 0; s.size() < 20 * 1024; ++i) {
      s += "<p>In episode " + std::to_string(i) + " we talk about <b>caf&eacute; culture</b>, the " +
           "<a href=\"https://example.com/notes/" + std::to_string(i) + "\">show notes</a> &amp; more.<br>" +
           "Listener mail &#8217;s answered, and a long line of plain text to fill the paragraph.</p>\n";
    }
    return s;
  }();
  return text;
}

void BM_HasHTMLAndStrip(benchmark::State& state) {
  for (auto _ : state) {
    bool html = StringRWAdditions::hasHTML(description());
    // Both results are handed to DoNotOptimize; otherwise the compiler could drop work whose
    // outcome is unused.
    benchmark::DoNotOptimize(html);
    benchmark::DoNotOptimize(StringRWAdditions::stringByStrippingHTML(description()));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(description().size()));
}
BENCHMARK(BM_HasHTMLAndStrip);

void BM_LibxmlHtmlParseAlone(benchmark::State& state) {
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NOBLANKS |
                      HTML_PARSE_NONET;
  for (auto _ : state) {
    htmlDocPtr doc = htmlReadMemory(description().data(), static_cast<int>(description().size()), nullptr, "utf8",
                                    options);
    benchmark::DoNotOptimize(doc);
    // Freeing belongs inside the loop: the timing covers parse and free, and the trees would
    // otherwise pile up across iterations.
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(description().size()));
}
BENCHMARK(BM_LibxmlHtmlParseAlone);

}  // namespace
