// RWLocalization: the main bundle's string table ("Localizable.plist" in its
// Resources, a dictionary of key to text), read once.
//
// string() answers the entry, or, for a missing or empty one, the default
// and, when that is empty too, the key itself (so symbolic keys show where
// no translation exists). format() is for texts with placeholders: an
// entry whose placeholders differ from those of the built-in format (the
// code's own) is not used; the built-in one is, so a table can never make a
// conversion read an argument of another type. Thread-safe.
//
//   std::string f = RWLocalization::format("%d Days Ago");
//   std::string s = plat::text::format(f, days);
#pragma once

#include <optional>
#include <string>
#include <string_view>

class RWLocalization {
 public:
  static std::string string(std::string_view key, std::string_view defaultValue = {});
  // The entry for `key` when its placeholders are those of `builtin`, else `builtin`.
  static std::string format(std::string_view key, std::string_view builtin);
  // The key is the built-in format ("%@ hours %@ min").
  static std::string format(std::string_view keyAndBuiltin) { return format(keyAndBuiltin, keyAndBuiltin); }

  // The text entry of another table of the main bundle ("<table>.plist");
  // nullopt when the key has none. A table found is kept; while the
  // bundle or the table cannot be read, each call looks again.
  static std::optional<std::string> entryInTable(std::string_view table, std::string_view key);
};
