/*
 * Turns the settings text into a GllConfig, one line at a time. load() gets the bytes through
 * GllTrust and hands them to parse(), which cuts each line at '#', splits it into words and
 * chooses a branch by the first word. A branch checks its values before it sets a field, so a
 * refused line leaves earlier settings standing. A later good line replaces an earlier one of its
 * kind, while GX- pairs add up.
 */
#include "platform/gnssengine/GllConfig.h"

#include <charconv>
#include <cmath>

#include "platform/gnssengine/GllTrust.h"
#include "platform/paths/Paths.h"
#include "platform/text/Words.h"

namespace {

// Accepts s only when the number takes up all of it: "48x" stops at the x, short of end, and
// fails, as does an empty word. v may already hold 48 by then, so callers parse into a local and
// copy it once checked.
template <class T>
bool whole(std::string_view s, T& v) {
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, v);
  return ec == std::errc() && ptr == end;
}

bool knownBaud(unsigned b) {
  for (unsigned k : {1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u, 230400u, 460800u, 921600u})
    if (b == k) return true;
  return false;
}

}  // namespace

std::string GllConfig::defaultPath() { return plat::paths::map("/etc/gnss/gll.conf"); }

GllConfig GllConfig::parse(std::string_view text) {
  GllConfig c;
  size_t lineNumber = 0;
  size_t pos = 0;
  // The bound is inclusive, and pos ends at size + 1 after the last line. Text that ends in a
  // newline gives one more, empty line, which is skipped.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    ++lineNumber;
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const auto w = plat::text::words(line);
    if (w.empty()) continue;
    auto refuse = [&](const char* why) {
      c.errors.push_back("gll.conf line " + std::to_string(lineNumber) + ": " + why);
    };
    if (w[0].substr(0, 3) == "GX-") {
      if (w.size() != 2) {
        refuse("a GX- setting takes one value");
        continue;
      }
      c.pairs.emplace_back(std::string(w[0]), std::string(w[1]));
    } else if (w[0] == "source") {
      if (w.size() < 3) {
        refuse("source needs a kind and a place");
        continue;
      }
      if (w[1] == "serial" && w.size() <= 4) {
        unsigned baud = 9600;
        if (w.size() == 4 && (!whole(w[3], baud) || !knownBaud(baud))) {
          refuse("unknown baud rate");
          continue;
        }
        c.source = Source::kSerial;
        c.path = std::string(w[2]);
        c.baud = baud;
      } else if (w[1] == "file" && w.size() <= 4) {
        double rate = 1.0;
        // "nan" parses as a number and is false in both range comparisons, so isfinite has to
        // catch it.
        if (w.size() == 4 && (!whole(w[3], rate) || !std::isfinite(rate) || rate <= 0 || rate > 1e6)) {
          refuse("the rate must be above 0 and at most 1000000");
          continue;
        }
        c.source = Source::kFile;
        c.path = std::string(w[2]);
        c.rate = rate;
      } else if (w[1] == "gpsd" && w.size() == 3) {
        // The last colon splits host from port, so a host may hold colons itself: "::1:2947" gives
        // "::1" and 2947.
        const size_t colon = w[2].rfind(':');
        unsigned port = 0;
        if (colon == std::string_view::npos || colon == 0 || !whole(w[2].substr(colon + 1), port) || port == 0 ||
            port > 65535) {
          refuse("gpsd needs HOST:PORT");
          continue;
        }
        c.source = Source::kGpsd;
        c.host = std::string(w[2].substr(0, colon));
        c.port = uint16_t(port);
      } else {
        refuse("unknown source");
      }
    } else if (w[0] == "journal" && w.size() == 2) {
      c.journal = std::string(w[1]);
    } else if (w[0] == "leapSeconds" && w.size() == 2) {
      int v = 0;
      if (!whole(w[1], v) || v < 0 || v > 100) {
        refuse("leapSeconds must be 0 to 100");
        continue;
      }
      c.leapSeconds = v;
    } else if (w[0] == "uere" && w.size() == 2) {
      double v = 0;
      if (!whole(w[1], v) || !std::isfinite(v) || v <= 0 || v > 1000) {
        refuse("uere must be above 0 and at most 1000");
        continue;
      }
      c.uere = v;
    } else {
      refuse("unknown setting");
    }
  }
  return c;
}

GllConfig GllConfig::load(const std::string& path) {
  std::string text, why;
  if (!GllTrust::read(path, kMaxBytes, text, why)) {
    GllConfig c;
    c.errors.push_back("gll.conf refused: " + why);
    return c;
  }
  return parse(text);
}
