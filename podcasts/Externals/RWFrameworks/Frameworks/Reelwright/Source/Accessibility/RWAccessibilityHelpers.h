// The accessibility constants and text functions of every override: joined
// parts, locale numbers, percentages, durations from the "RWAccessibility"
// string table, view rectangles to and from the screen, and a block run
// without letting an exception out.
//
// The number functions may run on any thread (each thread keeps its own
// decimal formatters); RWAXFormatPercentage, RWAXLocString and the frame
// conversions belong to the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/Geometry.h"
#include "platform/ui/MethodTable.h"

namespace plat::ui {
class View;
}

inline constexpr uint64_t RWAccessibilityTraitSpacer = uint64_t{1} << 34;
inline constexpr uint64_t RWAccessibilityTraitTouchContainer = uint64_t{1} << 45;
inline constexpr uint64_t RWAccessibilityTraitMenuItem = uint64_t{1} << 52;
inline constexpr int64_t RWAccessibilityMoveToElementNotification = 1020;
// The screen reader's tokens are its own: ours name what they ask for.
inline constexpr const char* RWAccessibilityTokenLowPitch = "accessibilitySpeechLowPitch";
inline constexpr const char* kRWAXScreenChangePopup = "RWAXScreenChangePopup";
inline constexpr const char* kRWAXForceUpdateToken = "RWAXForceUpdate";
inline constexpr const char* RWAXDismissPopupNotification = "RWAXDismissPopupNotification";

// The parts joined by ", ": the first when not empty, then each further
// part that is text of non-zero length. Never missing (an empty text).
std::string RWAXStringForVariables(const std::vector<plat::ui::AnyValue>& parts);
// The key's text in the table "RWAccessibility"; nullopt without an entry.
std::optional<std::string> RWAXLocString(const std::string& key);
std::string RWAXFormatInteger(int64_t value);
// A fraction (0.5 for half) as the locale's percent text with at most that many fraction digits.
std::string RWAXFormatPercentage(unsigned maximumFractionDigits, float value);
// The key of a duration (whole seconds, floored) and its numbers, in order.
std::string RWAXDurationKey(double seconds, std::vector<int64_t>& numbers);
// The spoken text of a duration: the table's format for its key filled with
// the numbers as locale text; nullopt when the table has no such entry.
std::optional<std::string> RWAXDurationDescription(double seconds);
plat::image::Rect RWAXFrameFromBounds(const plat::ui::View& view, const plat::image::Rect& rect);
plat::image::Rect RWAXFrameToBounds(const plat::ui::View& view, const plat::image::Rect& rect);
// Runs the block; an exception is written to the system log and goes no further.
void RWAXPerformSafeBlock(const std::function<void()>& block);
