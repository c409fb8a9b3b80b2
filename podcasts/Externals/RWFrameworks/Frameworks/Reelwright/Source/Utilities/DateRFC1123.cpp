/*
 * Reads and writes HTTP dates through formatters that are made on first use and kept in
 * function-level statics. One mutex, shared by both directions, covers making a formatter as well
 * as using it. A formatter that can't be made stays null: reading moves on to the next pattern,
 * writing gives an empty string, and the next call tries again.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DateRFC1123.h"

#include <array>
#include <memory>
#include <mutex>

#include "platform/locale/DateFormatter.h"

namespace {

std::mutex& lock() {
  static std::mutex m;
  return m;
}

std::unique_ptr<plat::locale::DateFormatter> make(std::string_view pattern) {
  auto made = plat::locale::DateFormatter::withPattern(pattern, "en_US", "GMT");
  return made.ok() ? std::move(*made) : nullptr;
}

}  // namespace

std::optional<double> DateRFC1123::dateFromRFC1123(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  static const std::array<std::string_view, 3> patterns = {
      "EEE',' dd MMM yyyy HH':'mm':'ss z", "EEEE',' dd'-'MMM'-'yy HH':'mm':'ss z", "EEE MMM d HH':'mm':'ss yyyy"};
  static std::array<std::unique_ptr<plat::locale::DateFormatter>, 3> parsers;
  std::lock_guard<std::mutex> guard(lock());
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (!parsers[i]) parsers[i] = make(patterns[i]);
    if (!parsers[i]) continue;
    // The first pattern that parses wins, so later ones are tried only after a failure.
    if (auto when = parsers[i]->parse(*text)) return when;
  }
  return std::nullopt;
}

std::string DateRFC1123::rfc1123String(double date) {
  static std::unique_ptr<plat::locale::DateFormatter> printer;
  std::lock_guard<std::mutex> guard(lock());
  if (!printer) printer = make("EEE',' dd MMM yyyy HH':'mm':'ss 'GMT'");
  return printer ? printer->format(date) : std::string();
}
