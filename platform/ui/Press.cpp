/*
 * Converts between press types, directions and their names by position in one table.
 */
#include "platform/ui/Press.h"

namespace plat::ui {

namespace {
// In the order of Press::Type, as names are found by index: "menu" is 5, kMenu. Direction's four
// values match the first four, so directionName can share the table.
constexpr std::string_view kNames[] = {"up", "down", "left", "right", "select", "menu", "playpause"};
}  // namespace

std::optional<Direction> Press::direction() const {
  switch (type) {
    case Type::kUp: return Direction::kUp;
    case Type::kDown: return Direction::kDown;
    case Type::kLeft: return Direction::kLeft;
    case Type::kRight: return Direction::kRight;
    default: return std::nullopt;
  }
}

std::string_view Press::name(Type type) { return kNames[int(type)]; }

std::optional<Press::Type> Press::typeNamed(std::string_view name) {
  for (int i = 0; i < int(std::size(kNames)); ++i)
    if (kNames[i] == name) return Type(i);
  return std::nullopt;
}

std::string_view directionName(Direction d) { return kNames[int(d)]; }

}  // namespace plat::ui
