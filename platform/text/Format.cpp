/*
 * Expands a format in one pass: literal stretches are copied, and each '%' is parsed into a Spec
 * that decides which argument types are accepted and how they print. Numbers go to snprintf
 * through a rebuilt spec whose length modifier matches the C++ type passed, while text is cut and
 * padded here. Platform values are described recursively, which callers can also ask for alone.
 * The placeholder listing uses the same parser, so it agrees with formatting on what a conversion
 * is.
 */
#include "platform/text/Format.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace plat::text {
namespace {

// One parsed conversion: flags, width, precision, length and the letter.
struct Spec {
  std::string flags;
  int width = -1;
  // -1 stands for not written, which 0 can't: "%.0f" asks for no decimals, "%f" for the default
  // six.
  int precision = -1;
  std::string length;  // "", "h", "hh", "l", "ll", "q", "L", "z"
  char conversion = 0;
};

bool isFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }

// Parses what follows '%' at `i`; false for an unknown or cut-off conversion.
bool parseSpec(std::string_view f, size_t& i, Spec& spec) {
  while (i < f.size() && isFlag(f[i])) spec.flags += f[i++];
  auto number = [&](int& out) {
    if (i >= f.size() || f[i] < '0' || f[i] > '9') return;
    out = 0;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
      // Digits past the cap are read but dropped, so a long run can't overflow the int: "123456"
      // stops at 12345, and no result exceeds 99999.
      if (out < 10000) out = out * 10 + (f[i] - '0');
      ++i;
    }
  };
  number(spec.width);
  if (i < f.size() && f[i] == '.') {
    ++i;
    spec.precision = 0;
    number(spec.precision);
  }
  while (i < f.size() && (f[i] == 'h' || f[i] == 'l' || f[i] == 'q' || f[i] == 'L' || f[i] == 'z' || f[i] == 'j' ||
                          f[i] == 't')) {
    // i may already have moved when parsing fails, so callers keep their own start position to
    // return to.
    if (spec.length.size() >= 2) return false;
    spec.length += f[i++];
  }
  if (i >= f.size()) return false;
  spec.conversion = f[i++];
  switch (spec.conversion) {
    case '@': case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 's': case 'c':
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
      return true;
    default:
      return false;
  }
}

// Bytes of the integer a conversion reads.
unsigned integerWidth(const Spec& spec) {
  if (spec.length == "hh") return 1;
  if (spec.length == "h") return 2;
  if (spec.length.empty()) return 4;
  return 8;
}

// Rebuilds the spec with a length modifier chosen by the caller, because snprintf must be told the
// type really passed, not the one the format named: "%05hd" comes out as "%05lld".
std::string printfSpec(const Spec& spec, const char* length, char conversion) {
  std::string s(1, '%');
  s += spec.flags;
  if (spec.width >= 0) s += std::to_string(spec.width);
  if (spec.precision >= 0) {
    s += '.';
    s += std::to_string(spec.precision);
  }
  s += length;
  s += conversion;
  return s;
}

// The length modifier in spec must match T, as snprintf reads its argument by it. The first try
// goes to the stack and answers the full length without the terminator, so a number 200 wide
// answers 200 and is printed again into 201 bytes, the last of which is cut off.
template <typename T>
void appendPrintf(std::string& out, const std::string& spec, T value) {
  char small[128];
  int n = std::snprintf(small, sizeof small, spec.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), spec.c_str(), value);
  big.resize(static_cast<size_t>(n));
  out += big;
}

// Width, precision and '-' of a text conversion.
void appendText(std::string& out, const Spec& spec, std::string_view text) {
  // Precision and width count bytes, and the cut comes before the padding: "%-6.3s" of "abcdef"
  // gives "abc" and three spaces.
  if (spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision)) text = text.substr(0, spec.precision);
  size_t pad = spec.width > 0 && static_cast<size_t>(spec.width) > text.size() ? spec.width - text.size() : 0;
  bool left = spec.flags.find('-') != std::string::npos;
  if (!left) out.append(pad, ' ');
  out += text;
  if (left) out.append(pad, ' ');
}

// Flags, width and precision are left out of the marker: "%05d" given C text prints "<%d: C
// text>".
void appendWrongType(std::string& out, const Spec& spec, const Argument& arg) {
  out += "<%";
  out += spec.length;
  out += spec.conversion;
  out += ": ";
  out += arg.typeName();
  out += ">";
}

// Answers false before anything is written to out, so format can append the marker in its place.
bool appendInteger(std::string& out, const Spec& spec, const Argument& arg) {
  const unsigned width = integerWidth(spec);
  const bool isSigned = spec.conversion == 'd' || spec.conversion == 'i' || spec.conversion == 'c';
  int64_t sv = 0;
  uint64_t uv = 0;
  if (arg.type() == Argument::Type::kSigned) {
    sv = arg.asSigned();
    if (!isSigned && sv < 0) {
      // A negative value prints through an unsigned conversion only as a
      // signed type of the conversion's width would (-1 as %x: ffffffff).
      if (arg.width() > width) return false;
      // -1 through %x keeps its low 32 bits, ffffffff; eight bytes skip the mask because a shift
      // by 64 is undefined.
      uv = width == 8 ? static_cast<uint64_t>(sv) : (static_cast<uint64_t>(sv) & ((uint64_t{1} << (8 * width)) - 1));
    } else {
      uv = static_cast<uint64_t>(sv);
    }
  } else if (arg.type() == Argument::Type::kUnsigned) {
    uv = arg.asUnsigned();
    sv = static_cast<int64_t>(uv);
    if (isSigned && uv > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
  } else {
    return false;
  }
  if (isSigned) {
    if (width < 8) {
      // For %hd the limit is 32768, so -32768 to 32767 pass. Eight bytes need no check, as sv is
      // already an int64_t.
      const int64_t limit = int64_t{1} << (8 * width - 1);
      if (sv < -limit || sv >= limit) return false;
    }
    if (spec.conversion == 'c') {
      appendText(out, spec, std::string(1, static_cast<char>(sv)));
      return true;
    }
    // The written length has done its work in the range check; the value travels as long long,
    // hence "ll".
    appendPrintf(out, printfSpec(spec, "ll", 'd'), static_cast<long long>(sv));
    return true;
  }
  if (width < 8 && uv >= (uint64_t{1} << (8 * width))) return false;
  appendPrintf(out, printfSpec(spec, "ll", spec.conversion), static_cast<unsigned long long>(uv));
  return true;
}

std::string shortestDouble(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// Nested containers recurse with depth + 1: elements at depth 0 are indented by four spaces, and
// the closing bracket lines up with the line that opened it.
void describeInto(std::string& out, const Value& v, int depth) {
  const std::string indent(static_cast<size_t>(depth + 1) * 4, ' ');
  const std::string closing(static_cast<size_t>(depth) * 4, ' ');
  switch (v.kind()) {
    case Kind::String:
    case Kind::Error:
    case Kind::Object:
      out += v.str();
      return;
    case Kind::Number: {
      if (v.isFloat()) {
        double d = 0;
        v.numberAs(d);
        out += shortestDouble(d);
      } else {
        int64_t i = 0;
        v.numberAs(i);
        out += std::to_string(i);
      }
      return;
    }
    case Kind::Boolean:
      out += v.boolValue() ? "1" : "0";
      return;
    case Kind::Date: {
      // A date from a file may be NaN or lie past any calendar date: it shows
      // as the reference date, or the first or last date of years 1 to 9999,
      // as converting it unchecked is undefined. Floored: a cast cuts toward
      // zero, so half a second before 1970 would print as 1970.
      const double reference = std::isnan(v.dateValue()) ? 0.0 : v.dateValue();
      // 978307200 seconds lie between 1970 and the 2001 reference date. For -978307200.5 the sum
      // is -0.5, floored to -1, which prints 1969-12-31 23:59:59. NaN is replaced beforehand
      // because clamp would let it through to the cast.
      const time_t t =
          static_cast<time_t>(std::floor(std::clamp(reference, -63113904000.0, 252423993599.0) + 978307200.0));
      struct tm tm {};
      gmtime_r(&t, &tm);
      char buf[64];
      std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
      out += buf;
      return;
    }
    case Kind::Data: {
      static const char* hex = "0123456789abcdef";
      out += '<';
      const auto& bytes = v.bytes();
      for (size_t i = 0; i < bytes.size(); ++i) {
        // The bytes 01 02 03 04 05 print as <01020304 05>.
        if (i && i % 4 == 0) out += ' ';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
      }
      out += '>';
      return;
    }
    case Kind::Array:
    case Kind::Set: {
      out += "(\n";
      const auto& elements = v.elements();
      for (size_t i = 0; i < elements.size(); ++i) {
        out += indent;
        describeInto(out, *elements[i], depth + 1);
        if (i + 1 < elements.size()) out += ',';
        out += '\n';
      }
      out += closing + ")";
      return;
    }
    case Kind::Dictionary: {
      out += "{\n";
      for (const auto& [key, value] : v.entries()) {
        out += indent + key + " = ";
        describeInto(out, *value, depth + 1);
        out += ";\n";
      }
      out += closing + "}";
      return;
    }
    default:
      out += "<null>";
      return;
  }
}

}  // namespace

std::string Argument::typeName() const {
  switch (type_) {
    case Type::kNull:
      return "null";
    case Type::kText:
      return "text";
    case Type::kValue:
      return "value";
    case Type::kCString:
      return "C text";
    case Type::kSigned:
      return "int" + std::to_string(width_ * 8);
    case Type::kUnsigned:
      return "uint" + std::to_string(width_ * 8);
    case Type::kDouble:
      return "double";
  }
  return "?";
}

std::string describe(const Value& value) {
  std::string out;
  describeInto(out, value, 0);
  return out;
}

std::string format(std::string_view f, std::span<const Argument> arguments) {
  std::string out;
  out.reserve(f.size() + 16 * arguments.size());
  size_t next = 0;
  size_t i = 0;
  while (i < f.size()) {
    const size_t percent = f.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(f.substr(i));
      break;
    }
    out.append(f.substr(i, percent - i));
    i = percent + 1;
    if (i < f.size() && f[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    Spec spec;
    const size_t start = i;
    if (!parseSpec(f, i, spec)) {
      // Not a conversion of ours: copied as written, consuming nothing.
      out += '%';
      // Going back to just after the '%' lets the rest be scanned again as ordinary text, so
      // "%l%d" still prints its %d.
      i = start;
      continue;
    }
    if (next >= arguments.size()) {
      out += "<missing>";
      continue;
    }
    // Consumed before the type check, so a mismatch doesn't shift later arguments: "%d %@" given
    // "x" and "y" still prints y.
    const Argument& arg = arguments[next++];
    bool ok = true;
    switch (spec.conversion) {
      case '@':
        if (arg.type() == Argument::Type::kNull)
          appendText(out, spec, "(null)");
        else if (arg.type() == Argument::Type::kText || arg.type() == Argument::Type::kCString)
          appendText(out, spec, arg.text());
        else if (arg.type() == Argument::Type::kValue)
          appendText(out, spec, describe(*arg.value()));
        else
          ok = false;
        break;
      case 's':
        if (arg.type() == Argument::Type::kCString || arg.type() == Argument::Type::kText)
          appendText(out, spec, arg.text());
        else if (arg.type() == Argument::Type::kNull)
          appendText(out, spec, "(null)");
        else
          ok = false;
        break;
      // The written length is dropped because the argument is passed as a double; with "%Lf"
      // snprintf would read a long double.
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
        if (arg.type() == Argument::Type::kDouble)
          appendPrintf(out, printfSpec(spec, "", spec.conversion), arg.asDouble());
        else
          ok = false;
        break;
      default:
        ok = appendInteger(out, spec, arg);
        break;
    }
    if (!ok) appendWrongType(out, spec, arg);
  }
  return out;
}

// Skips "%%" and unparsable conversions by the same steps as format, so the list has one entry for
// each argument format would ask for.
std::vector<char> placeholders(std::string_view f) {
  std::vector<char> kinds;
  size_t i = 0;
  while ((i = f.find('%', i)) != std::string_view::npos) {
    ++i;
    if (i < f.size() && f[i] == '%') {
      ++i;
      continue;
    }
    Spec spec;
    const size_t start = i;
    if (!parseSpec(f, i, spec)) {
      i = start;
      continue;
    }
    switch (spec.conversion) {
      case 'd': case 'i':
        kinds.push_back('d');
        break;
      case 'u': case 'x': case 'X': case 'o':
        kinds.push_back('u');
        break;
      case 'e': case 'E': case 'g': case 'G': case 'F':
        kinds.push_back('f');
        break;
      default:
        kinds.push_back(spec.conversion);
        break;
    }
  }
  return kinds;
}

std::string replacingOccurrences(std::string_view text, std::string_view from, std::string_view to) {
  // An empty from would be found again at the same place without moving at, so the loop would
  // never end.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  for (size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, at)) {
    out.append(text.substr(at, hit - at));
    out.append(to);
    // Searching on past the match keeps replacements out of the search: "aaa" with "aa" replaced
    // by "a" gives "aa", not "a".
    at = hit + from.size();
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace plat::text
