/*
 * Runs SaxReader over arbitrary bytes, whole or in pushes, with a delegate that only adds up
 * sizes; parse errors are expected and ignored.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/xml/SaxReader.h"

namespace {
class Sink : public plat::xml::SaxDelegate {
 public:
  size_t n = 0;
  void didStartElement(std::string_view l, std::string_view ns, std::string_view q,
                       const plat::xml::SaxAttributes& a) override {
    n += l.size() + ns.size() + q.size() + a.all().size();
  }
  void didEndElement(std::string_view l, std::string_view, std::string_view) override { n += l.size(); }
  void foundCharacters(std::string_view t) override { n += t.size(); }
  void parseErrorOccurred(const plat::Status&) override {}
};
}  // namespace

// The first byte picks a push chunk size (0: the whole buffer at once).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The read of data[0] and size - 1 below need one byte; exactly one gives an empty document.
  if (size == 0) return 0;
  size_t chunk = data[0];
  std::string_view doc(reinterpret_cast<const char*>(data + 1), size - 1);
  Sink sink;
  plat::xml::SaxReader reader(sink);
  if (chunk == 0) {
    (void)reader.parse(doc);
  } else {
    // chunk is at least 1 here, so the loop advances; substr shortens the last piece: 7 bytes by 3
    // go as 3, 3, 1.
    for (size_t i = 0; i < doc.size(); i += chunk) (void)reader.push(doc.substr(i, chunk));
    (void)reader.finish();
  }
  return 0;
}
