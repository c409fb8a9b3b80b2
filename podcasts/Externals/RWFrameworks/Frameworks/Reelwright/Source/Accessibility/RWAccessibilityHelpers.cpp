/*
 * Builds the texts and rectangles that accessibility overrides hand to a screen reader. The
 * longest path is the duration one: RWAXDurationDescription has RWAXDurationKey split the seconds
 * into a table key and its numbers, looks the key up through RWAXLocString, checks the format it
 * finds and fills it with localized numbers. Absent table text travels back as nullopt, so a raw
 * key is not spoken. The percent formatter is the one object kept between calls; the other
 * functions work from their arguments alone.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Accessibility/RWAccessibilityHelpers.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "platform/locale/NumberFormatter.h"
#include "platform/syslog/Syslog.h"
#include "platform/text/Format.h"
#include "platform/ui/View.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWAccessibilityLocalizedNumber.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWDevice.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"

// The first part is copied before the loop and may leave the result empty. The separator therefore
// depends on what has been written so far, not on the index: an empty text followed by B gives B,
// with no leading comma.
std::string RWAXStringForVariables(const std::vector<plat::ui::AnyValue>& parts) {
  std::string out;
  // Returns a pointer into the caller's value, or null for a missing or non-text one, so no string
  // is copied just to be tested.
  auto text = [](const plat::ui::AnyValue& v) -> const std::string* {
    return v.value && v.value->is(plat::Kind::String) ? &v.value->str() : nullptr;
  };
  if (!parts.empty())
    if (const std::string* first = text(parts[0])) out = *first;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string* part = text(parts[i]);
    if (!part || part->empty()) continue;
    if (!out.empty()) out += ", ";
    out += *part;
  }
  return out;
}

std::optional<std::string> RWAXLocString(const std::string& key) {
  auto found = RWLocalization::entryInTable("RWAccessibility", key);
  // An entry that is its own key is none.
  if (!found || *found == key) return std::nullopt;
  return found;
}

std::string RWAXFormatInteger(int64_t value) { return RWAccessibilityLocalizedNumber(value); }

std::string RWAXFormatPercentage(unsigned maximumFractionDigits, float value) {
  // Created on the first call and then shared, which is why the digit limit is set again on each
  // call: the previous caller's limit would otherwise still apply.
  static std::unique_ptr<plat::locale::NumberFormatter> shared = [] {
    auto f = plat::locale::NumberFormatter::percent();
    return f.ok() ? std::move(*f) : nullptr;
  }();
  // Without a formatter the text is plain and not localized, and the digit limit is ignored: 0.5
  // gives 50.000000%.
  if (!shared) return std::to_string(value * 100) + "%";
  // The cap comes before the cast, so a huge unsigned limit cannot turn into a negative int.
  shared->setMaximumFractionDigits(int(std::min(maximumFractionDigits, 340u)));
  return shared->format(double(value));
}

// Zero minutes or seconds are left out of both the key and the numbers, so the two stay in step:
// 3605 gives hours.singular.seconds.plural with 1 and 5. A zero is kept just for a duration of
// zero seconds, which still needs something to say.
std::string RWAXDurationKey(double seconds, std::vector<int64_t>& numbers) {
  numbers.clear();
  const double floored = std::floor(seconds);
  // Casting a double outside the int64_t range is undefined, hence the clamp; NaN and the
  // infinities count as 0. Flooring goes downwards, so -0.5 becomes -1.
  const int64_t t = std::isfinite(floored) ? int64_t(std::clamp(floored, -9.0e18, 9.0e18)) : 0;
  auto form = [](int64_t n) { return n == 1 ? "singular" : "plural"; };
  // Negative durations end here too and are not split: -3 gives seconds.plural with -3.
  if (t < 60) {
    numbers = {t};
    return std::string("seconds.") + form(t);
  }
  if (t < 3600) {
    const int64_t m = t / 60, s = t % 60;
    if (s == 0) {
      numbers = {m};
      return std::string("minutes.") + form(m);
    }
    numbers = {m, s};
    return std::string("minutes.") + form(m) + ".seconds." + form(s);
  }
  // For 7322 this gives h = 2, m = 122 / 60 = 2 and s = 122 % 60 = 2.
  const int64_t h = t / 3600, m = (t % 3600) / 60, s = t % 60;
  std::string key = std::string("hours.") + form(h);
  numbers = {h};
  if (m != 0) {
    key += std::string(".minutes.") + form(m);
    numbers.push_back(m);
  }
  if (s != 0) {
    key += std::string(".seconds.") + form(s);
    numbers.push_back(s);
  }
  return key;
}

std::optional<std::string> RWAXDurationDescription(double seconds) {
  std::vector<int64_t> numbers;
  const std::string key = RWAXDurationKey(seconds, numbers);
  std::optional<std::string> format = RWAXLocString(key);
  if (!format) return std::nullopt;
  // The table's text is a format only when it asks for one text per number.
  if (plat::text::placeholders(*format) != std::vector<char>(numbers.size(), '@')) return std::nullopt;
  std::vector<std::string> texts;
  for (int64_t n : numbers) texts.push_back(RWAccessibilityLocalizedNumber(n));
  // RWAXDurationKey yields one to three numbers, so the default case is the one with three.
  switch (texts.size()) {
    case 1: return plat::text::format(*format, texts[0]);
    case 2: return plat::text::format(*format, texts[0], texts[1]);
    default: return plat::text::format(*format, texts[0], texts[1], texts[2]);
  }
}

plat::image::Rect RWAXFrameFromBounds(const plat::ui::View& view, const plat::image::Rect& rect) {
  // The window fills the screen at its origin: window and screen points agree,
  // so the platform's conversion and the older two-step one give the same.
  if (isSystemVersion7OrLater()) return view.convertRectTo(rect, nullptr);
  return view.convertRectTo(rect, nullptr);
}

plat::image::Rect RWAXFrameToBounds(const plat::ui::View& view, const plat::image::Rect& rect) {
  // A view in no window converts from its topmost superview's coordinates.
  return view.convertRectFrom(rect, nullptr);
}

void RWAXPerformSafeBlock(const std::function<void()>& block) {
  try {
    // An empty function is skipped, since calling one would throw std::bad_function_call and log
    // an error for a block that does not exist.
    if (block) block();
  } catch (const std::exception& e) {
    plat::syslog::write(plat::syslog::kError, plat::text::format("Caught exception '%@' while performing safe block; reason: '%@'. Stacktrace: %@.",
                                                    "std::exception", e.what(), "(not kept)"));
  } catch (...) {
    plat::syslog::write(plat::syslog::kError, plat::text::format("Caught exception '%@' while performing safe block; reason: '%@'. Stacktrace: %@.",
                                                    "unknown", "(none)", "(not kept)"));
  }
}
