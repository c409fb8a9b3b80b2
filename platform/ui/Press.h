// plat::ui::Press: a press of a remote's button, and the four directions
// presses, swipes and focus moves share.
//
// A press is the button's down and up together; held 0.5 s or longer
// (kLongPressSeconds) it is a long press. A key's repeat while held sends
// nothing more: the press is delivered once, when it ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plat::ui {

enum class Direction { kUp, kDown, kLeft, kRight };

struct Press {
  enum class Type { kUp, kDown, kLeft, kRight, kSelect, kMenu, kPlayPause };
  static constexpr double kLongPressSeconds = 0.5;

  Type type = Type::kSelect;
  bool longPress = false;

  // The direction of an arrow press; nullopt for the others.
  std::optional<Direction> direction() const;
  // "up", "down", "left", "right", "select", "menu", "playpause".
  static std::string_view name(Type type);
  static std::optional<Type> typeNamed(std::string_view name);
};

std::string_view directionName(Direction direction);

}  // namespace plat::ui
