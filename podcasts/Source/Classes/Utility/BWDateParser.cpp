#include "podcasts/Source/Classes/Utility/BWDateParser.h"

#include <string>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"
#include "platform/locale/DateFormatter.h"

std::vector<std::unique_ptr<BWDateParser::Converter>>& BWDateParser::dateFormatters() {
  static std::vector<std::unique_ptr<Converter>> list = [] {
    static const char* const kPatterns[] = {
        "EEE, dd MMM yyyy HH:mm:ss zzz", "EEE, dd MMM yyyy HH:mm zzz", "EEE, dd MMM yyyy HH:mm:ss",
        "EEE, dd MMM yyyy HH:mm",        "dd MMM yyyy HH:mm:ss zzz",   "dd MMM yyyy HH:mm zzz",
        "dd MMM yyyy HH:mm:ss",          "dd MMM yyyy HH:mm",
    };
    std::vector<std::unique_ptr<Converter>> out;
    for (const char* pattern : kPatterns) {
      // ICU reads "dd" as exactly two digits; feeds write "1 Jun" as often as
      // "01 Jun", and "d" reads both (out-of-range days are still refused).
      std::string reading(pattern);
      if (size_t at = reading.find("dd"); at != std::string::npos) reading.erase(at, 1);
      auto formatter = plat::locale::DateFormatter::withPattern(reading, "en");
      if (!formatter.ok()) continue;
      auto c = std::make_unique<Converter>();
      c->formatter = std::move(*formatter);
      out.push_back(std::move(c));
    }
    return out;
  }();
  return list;
}

std::optional<double> BWDateParser::dateFromRSSDateString(std::string_view text) const {
  std::string trimmed = StringRWAdditions::stringByTrimmingWhitespaceAndNewlines(text);
  if (trimmed.empty()) return std::nullopt;
  for (auto& converter : dateFormatters()) {
    std::lock_guard<std::mutex> hold(converter->lock);
    if (auto when = converter->formatter->parse(trimmed)) return when;
  }
  return std::nullopt;
}
