// plat::text::format: the platform's "%@" format language over typed
// arguments.
//
// A format is a program constant or a checked string-table entry, never text
// from outside; outside text (titles, URLs, server messages) only ever comes
// in as an argument. Each conversion takes the next argument, checked against
// its type, so a format can never read past its arguments or reinterpret
// one:
//   %@   an object: text, a platform value (its description), or null "(null)"
//   %d %i  32-bit signed    %ld %lld %qd  64-bit signed   (%hd, %hhd narrower)
//   %u %x %X %o  32-bit unsigned   %lu %llu %lx ... 64-bit unsigned
//   %s   C text   %c  a character   %f %e %g (and %lf, %Lf)  a double   %%  a percent sign
// Flags (- + space # 0), a width and a precision (digits) are honoured as
// printf does. An integer argument fits a conversion when its value does
// (a 64-bit 5 prints through %d); a signed conversion takes unsigned values
// below its limit and the other way round.
// A conversion with no argument left prints "<missing>", one whose argument
// has the wrong type "<%d: text>" (the conversion and the argument's type);
// an unknown conversion is copied as written. Arguments left over are
// ignored. Stateless and thread-safe.
//
//   std::string s = plat::text::format("[%@:%d] %@", file, line, text);
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/value/Value.h"

namespace plat::text {

// One typed argument. It refers to the caller's text; it lives only for the
// call it is made for.
class Argument {
 public:
  enum class Type { kNull, kText, kValue, kCString, kSigned, kUnsigned, kDouble };

  Argument(std::nullptr_t) : type_(Type::kNull) {}  // NOLINT
  Argument(std::string_view text) : type_(Type::kText), text_(text) {}  // NOLINT
  Argument(const std::string& text) : type_(Type::kText), text_(text) {}  // NOLINT
  Argument(const char* text) : type_(text ? Type::kCString : Type::kNull), text_(text ? text : "") {}  // NOLINT
  Argument(const ValueRef& value) : type_(value ? Type::kValue : Type::kNull), value_(value.get()) {}  // NOLINT
  Argument(const Value& value) : type_(Type::kValue), value_(&value) {}  // NOLINT
  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  Argument(T v) {  // NOLINT
    if constexpr (std::is_signed_v<T>) {
      type_ = Type::kSigned;
      signed_ = v;
      width_ = sizeof(T);
    } else {
      type_ = Type::kUnsigned;
      unsigned_ = v;
      width_ = sizeof(T);
    }
  }
  Argument(bool v) : type_(Type::kSigned), signed_(v ? 1 : 0), width_(1) {}  // NOLINT
  Argument(double v) : type_(Type::kDouble), double_(v) {}  // NOLINT
  Argument(float v) : type_(Type::kDouble), double_(v) {}  // NOLINT

  Type type() const { return type_; }
  std::string_view text() const { return text_; }
  const Value* value() const { return value_; }
  int64_t asSigned() const { return signed_; }
  uint64_t asUnsigned() const { return unsigned_; }
  double asDouble() const { return double_; }
  // Bytes of the integer's C type.
  unsigned width() const { return width_; }
  // "text", "int32", "value" ...: named in the wrong-type marker.
  std::string typeName() const;

 private:
  Type type_ = Type::kNull;
  std::string_view text_;
  const Value* value_ = nullptr;
  int64_t signed_ = 0;
  uint64_t unsigned_ = 0;
  double double_ = 0;
  unsigned width_ = 0;
};

std::string format(std::string_view format, std::span<const Argument> arguments);

template <typename... Args>
std::string format(std::string_view fmt, const Args&... args) {
  const Argument list[] = {Argument(args)..., Argument(nullptr)};
  return format(fmt, std::span<const Argument>(list, sizeof...(Args)));
}

// The description "%@" prints for a value: text as it is, numbers in their
// shortest form, containers in the platform's description form.
std::string describe(const Value& value);

// What each conversion of a format asks for, in order ('@', 'd', 's', 'f',
// 'u', 'c'), for checking a string-table entry against the arguments its
// code passes. "%%" asks for nothing.
std::vector<char> placeholders(std::string_view format);

// The text with every occurrence of `from` (not empty) replaced by `to`,
// scanning left to right past each replacement.
std::string replacingOccurrences(std::string_view text, std::string_view from, std::string_view to);

}  // namespace plat::text
