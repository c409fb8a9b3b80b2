// GCC 12 with profile feedback reports -Wmaybe-uninitialized inside
// std::variant's move of a PredicateValue into the bindings (a false positive in
// the standard library, a known GCC 12 fault, not one here).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "platform/objectgraph/Predicate.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <unordered_map>

#include "platform/objectgraph/TextMatch.h"
#include "platform/value/SaturatingCast.h"

namespace plat::objectgraph {

namespace {

// The first six stand in the order of the operator table in SqlWriter::compare, which is indexed
// by the enum's number: kLe is 3 and picks " <= ". A new operator belongs after kGe, or that table
// has to change with it.
enum class CompareOp { kEq, kNe, kLt, kLe, kGt, kGe, kIn, kLike, kContains, kBegins, kEnds };

// An operand. The kind decides which fields count: path for kKeyPath, constant for kConstant, lhs
// and rhs for kBitAnd. A kConstant whose constant is null is nil. Finished operands are held as
// pointers to const, which lets a kept format and many predicates share them.
struct Expr {
  enum Kind { kKeyPath, kConstant, kSelf, kBitAnd };
  Kind kind = kConstant;
  std::vector<std::string> path;
  PredicateValue constant;
  std::shared_ptr<const Expr> lhs, rhs;
  // It stays -1 for what the format spells out itself. withArgs replaces operands numbered 0 and
  // up and shares the others.
  int arg = -1;  // the format argument this operand came from
};

}  // namespace

// A connective uses children (kNot exactly one) and leaves lhs and rhs null; a kCompare uses op,
// flags, lhs and rhs and has no children. keyPaths depends on this when it walks both sets of
// fields on each node. The flags are TextMatch bits from a modifier such as [cd].
struct Predicate::Node {
  enum Kind { kTrue, kFalse, kAnd, kOr, kNot, kCompare };
  Kind kind = kTrue;
  std::vector<std::shared_ptr<const Node>> children;
  CompareOp op = CompareOp::kEq;
  unsigned flags = 0;
  std::shared_ptr<const Expr> lhs, rhs;
};

// Brings a property list value to the types predicates compare. A null reference, or a kind
// without a case below, gives the null value, which later reads as nil.
PredicateValue PredicateValue::fromValue(const ValueRef& value) {
  PredicateValue out;
  if (!value) return out;
  switch (value->kind()) {
    case Kind::Number:
      if (value->isFloat()) {
        double d = 0;
        value->numberAs(d);
        out.v = d;
      } else {
        int64_t n = 0;
        value->numberAs(n);
        out.v = n;
      }
      break;
    case Kind::Boolean:
      // Booleans become the integers 1 and 0, the same values the parser gives TRUE and FALSE, so
      // "subscribed = YES" compares two integers.
      out.v = static_cast<int64_t>(value->boolValue() ? 1 : 0);
      break;
    case Kind::Date:
      out.v = value->dateValue();
      break;
    case Kind::String:
      out.v = value->str();
      break;
    case Kind::Data:
      out.v = value->bytes();
      break;
    case Kind::Array:
    case Kind::Set: {
      auto list = std::make_shared<List>();
      for (const ValueRef& e : value->elements()) list->push_back(fromValue(e));
      out.v = list;
      break;
    }
    default:
      break;
  }
  return out;
}

// The elements stay ObjectIDs and are not reduced to row keys, since SqlWriter needs the entity
// name of each to drop those of another entity. An empty vector still makes a list, not null, so
// "SELF IN %@" parses and matches nothing.
PredicateArg::PredicateArg(const std::vector<ObjectID>& ids) {
  auto list = std::make_shared<PredicateValue::List>();
  for (const ObjectID& id : ids) list->push_back(PredicateValue{id});
  value_.v = list;
}

PredicateArg::PredicateArg(const std::vector<std::string>& texts) {
  auto list = std::make_shared<PredicateValue::List>();
  for (const std::string& t : texts) list->push_back(PredicateValue{t});
  value_.v = list;
}

namespace {

using NodeRef = std::shared_ptr<const Predicate::Node>;
using ExprRef = std::shared_ptr<const Expr>;

// ---- Parsing ----

struct Token {
  enum Kind { kEnd, kIdent, kNumber, kString, kArg, kKeyArg, kSymbol, kModifier };
  Kind kind = kEnd;
  std::string text;
  PredicateValue value;
  int arg = -1;
};

// Used for keywords and operator words only; key paths keep their case. The casts matter because
// tolower is undefined for negative char values, which bytes above 127 can be.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Arguments are taken strictly left to right as specifiers appear. "%K > %d" with "flags" and 4
// gives a kKeyArg "flags" (arg 0), the symbol ">", a kArg 4 (arg 1) and the closing kEnd. An
// argument becomes a token of its own and its text is not tokenized, so quotes or operators inside
// it have no meaning here.
StatusOr<std::vector<Token>> tokenize(std::string_view s, const std::vector<PredicateArg>& args) {
  std::vector<Token> out;
  out.reserve(8);
  size_t argIndex = 0;
  size_t i = 0;
  auto takeArg = [&]() -> StatusOr<PredicateValue> {
    if (argIndex >= args.size()) return invalidArgumentError("predicate format wants more arguments than given");
    return args[argIndex++].value();
  };
  while (i < s.size()) {
    char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    Token t;
    if (c == '%') {
      // Length letters are skipped, so %d, %ld and %lld read alike: the value's type comes from
      // the argument, not from the specifier.
      size_t j = i + 1;
      while (j < s.size() && s[j] == 'l') ++j;
      if (j >= s.size()) return invalidArgumentError("predicate format ends inside a specifier");
      char spec = s[j];
      if (spec != '@' && spec != 'K' && spec != 'd' && spec != 'i' && spec != 'u' && spec != 'f')
        return invalidArgumentError(std::string("unknown predicate format specifier %") + spec);
      auto arg = takeArg();
      if (!arg.ok()) return arg.status();
      // takeArg has already moved on, so the argument just used is one back. This number is what
      // lets a later parse of the same format put a new value in the same place.
      t.arg = static_cast<int>(argIndex - 1);
      if (spec == 'K') {
        auto* key = std::get_if<std::string>(&arg->v);
        if (!key || key->empty()) return invalidArgumentError("%K wants a key path");
        t.kind = Token::kKeyArg;
        t.text = *key;
      } else {
        t.kind = Token::kArg;
        t.value = *arg;
      }
      i = j + 1;
    } else if (c == '\'' || c == '"') {
      size_t j = i + 1;
      std::string text;
      while (j < s.size() && s[j] != c) {
        // A backslash drops out and the next character is taken as it is, so 'it\'s' reads as it's
        // and the quote does not end the string. There are no escapes for control characters: \n
        // gives the letter n.
        if (s[j] == '\\' && j + 1 < s.size()) ++j;
        text += s[j++];
      }
      if (j >= s.size()) return invalidArgumentError("unterminated string in predicate");
      t.kind = Token::kString;
      t.value.v = text;
      i = j + 1;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '-' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      size_t j = i + 1;
      bool real = false;
      while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) {
        real = real || s[j] == '.';
        ++j;
      }
      std::string num(s.substr(i, j - i));
      t.kind = Token::kNumber;
      // The dot alone decides the type: 3 is an int64 and 3.0 a double. strtoll clamps, so an
      // integer too long for 64 bits becomes the nearest limit.
      if (real) t.value.v = std::strtod(num.c_str(), nullptr);
      else t.value.v = static_cast<int64_t>(std::strtoll(num.c_str(), nullptr, 10));
      i = j;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '@') {
      size_t j = i;
      // Dots and @ belong to the word, so "episodes.@count" arrives as one token and is split only
      // when it turns out to be a key path.
      while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' || s[j] == '.' || s[j] == '@'))
        ++j;
      t.kind = Token::kIdent;
      t.text = std::string(s.substr(i, j - i));
      i = j;
    } else if (c == '[') {
      // The letters between the brackets are kept unread; parseComparison decides which are
      // allowed.
      size_t j = s.find(']', i);
      if (j == std::string_view::npos) return invalidArgumentError("unterminated modifier in predicate");
      t.kind = Token::kModifier;
      t.text = std::string(s.substr(i + 1, j - i - 1));
      i = j + 1;
    } else {
      // The first match wins, so the two-character symbols must come before their own first
      // characters. With "<" ahead of "<=", the text "<= 5" would split into "<" and "=" and fail
      // to parse.
      static const char* symbols[] = {"==", "!=", "<>", "<=", "=<", ">=", "=>", "&&", "||", "=", "<", ">", "!", "&", "(", ")", ","};
      bool found = false;
      for (const char* sym : symbols) {
        size_t n = std::char_traits<char>::length(sym);
        if (s.substr(i, n) == sym) {
          t.kind = Token::kSymbol;
          t.text = sym;
          i += n;
          found = true;
          break;
        }
      }
      if (!found) return invalidArgumentError(std::string("unexpected character '") + c + "' in predicate");
    }
    out.push_back(std::move(t));
  }
  // Too many arguments are refused just as too few are, since a leftover usually means values and
  // specifiers have slipped out of step.
  if (argIndex != args.size()) return invalidArgumentError("predicate format uses fewer arguments than given");
  // The parser's peek reads without a bounds check and relies on this closing token: no rule steps
  // past a kEnd.
  out.push_back(Token{});
  return out;
}

// Gives one more part than there are dots, so the result has at least one element and
// SqlWriter::keyPath may read the first without a check. "podcast.title" gives "podcast" and
// "title".
std::vector<std::string> splitPath(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Recursive descent with one method per level, loosest first: OR, AND, NOT, comparison, operand (a
// chain of &), term. "a = 1 OR b = 2 AND c = 3" therefore groups as a = 1 OR (b = 2 AND c = 3),
// and "NOT a = 1 AND b = 2" negates only the first comparison.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

  StatusOr<NodeRef> parseAll() {
    auto node = parseOr();
    if (!node.ok()) return node;
    // Without this, "a = 1 b" would pass as "a = 1" with the rest dropped unnoticed.
    if (peek().kind != Token::kEnd) return error("unexpected text after the predicate");
    return node;
  }

 private:
  const Token& peek() const { return t_[pos_]; }
  bool isSymbol(const char* s) const { return peek().kind == Token::kSymbol && peek().text == s; }
  bool isWord(const char* w) const { return peek().kind == Token::kIdent && equalsIgnoreCase(peek().text, w); }
  Status error(const std::string& what) const { return invalidArgumentError("predicate: " + what); }

  StatusOr<NodeRef> parseOr() {
    auto first = parseAnd();
    if (!first.ok()) return first;
    if (!(isWord("OR") || isSymbol("||"))) return first;
    // Operands of one run go into a single flat node rather than a chain of pairs, so a long list
    // adds one level to the tree. SqlWriter::junction can then split it evenly.
    std::vector<NodeRef> parts{*first};
    while (isWord("OR") || isSymbol("||")) {
      ++pos_;
      auto next = parseAnd();
      if (!next.ok()) return next;
      parts.push_back(*next);
    }
    return combine(Predicate::Node::kOr, std::move(parts));
  }

  StatusOr<NodeRef> parseAnd() {
    auto first = parseNot();
    if (!first.ok()) return first;
    if (!(isWord("AND") || isSymbol("&&"))) return first;
    std::vector<NodeRef> parts{*first};
    while (isWord("AND") || isSymbol("&&")) {
      ++pos_;
      auto next = parseNot();
      if (!next.ok()) return next;
      parts.push_back(*next);
    }
    return combine(Predicate::Node::kAnd, std::move(parts));
  }

  static NodeRef combine(Predicate::Node::Kind kind, std::vector<NodeRef> parts) {
    if (parts.size() == 1) return parts[0];
    auto n = std::make_shared<Predicate::Node>();
    n->kind = kind;
    n->children = std::move(parts);
    return n;
  }

  StatusOr<NodeRef> parseNot() {
    // Counts open levels of nesting, shared with parseTerm, so that hostile or generated input
    // ends in an error before the recursion here, or in the walkers later, can exhaust the stack.
    if (++depth_ > 200) return error("nested too deeply");
    struct Leave {
      int& d;
      ~Leave() { --d; }
    } leave{depth_};
    if (isWord("NOT") || isSymbol("!")) {
      ++pos_;
      auto inner = parseNot();
      if (!inner.ok()) return inner;
      auto n = std::make_shared<Predicate::Node>();
      n->kind = Predicate::Node::kNot;
      n->children.push_back(*inner);
      return NodeRef(n);
    }
    if (isWord("TRUEPREDICATE") || isWord("FALSEPREDICATE")) {
      auto n = std::make_shared<Predicate::Node>();
      n->kind = isWord("TRUEPREDICATE") ? Predicate::Node::kTrue : Predicate::Node::kFalse;
      ++pos_;
      return NodeRef(n);
    }
    if (isSymbol("(")) {
      // "(" starts either a parenthesised predicate or an operand such as
      // "(flags & 4) != 0": try the comparison first, then the predicate.
      size_t saved = pos_;
      // For "(a = 1 OR b = 2)" this attempt reads "(" and "a", finds "=" where ")" should be, and
      // fails. Its error is discarded, and what the caller sees comes from the second attempt.
      auto cmp = parseComparison();
      if (cmp.ok()) return cmp;
      // Back to just after the parenthesis, whatever the failed attempt consumed.
      pos_ = saved + 1;
      auto inner = parseOr();
      if (!inner.ok()) return inner;
      if (!isSymbol(")")) return error("missing )");
      ++pos_;
      return inner;
    }
    return parseComparison();
  }

  // Reads operand, operator, optional modifier, operand. A lone operand is not a predicate: a
  // boolean attribute has to be written out as "subscribed = YES".
  StatusOr<NodeRef> parseComparison() {
    auto lhs = parseOperand();
    if (!lhs.ok()) return lhs.status();
    auto n = std::make_shared<Predicate::Node>();
    n->kind = Predicate::Node::kCompare;
    const Token& op = peek();
    if (op.kind == Token::kSymbol) {
      static const std::pair<const char*, CompareOp> ops[] = {
          {"==", CompareOp::kEq}, {"=", CompareOp::kEq},  {"!=", CompareOp::kNe}, {"<>", CompareOp::kNe},
          {"<", CompareOp::kLt},  {"<=", CompareOp::kLe}, {"=<", CompareOp::kLe}, {">", CompareOp::kGt},
          {">=", CompareOp::kGe}, {"=>", CompareOp::kGe}};
      bool found = false;
      for (const auto& [text, code] : ops)
        if (op.text == text) n->op = code, found = true;
      if (!found) return error("expected a comparison operator, found \"" + op.text + "\"");
    } else if (op.kind == Token::kIdent) {
      static const std::pair<const char*, CompareOp> ops[] = {{"IN", CompareOp::kIn},
                                                              {"LIKE", CompareOp::kLike},
                                                              {"CONTAINS", CompareOp::kContains},
                                                              {"BEGINSWITH", CompareOp::kBegins},
                                                              {"ENDSWITH", CompareOp::kEnds}};
      bool found = false;
      for (const auto& [text, code] : ops)
        if (equalsIgnoreCase(op.text, text)) n->op = code, found = true;
      if (!found) return error("unknown operator \"" + op.text + "\"");
    } else {
      return error("expected a comparison operator");
    }
    ++pos_;
    // The modifier follows the operator, as in "title CONTAINS[cd] 'news'". On = and != a c or d
    // turns the comparison into a text match (see isTextOp); l and n are accepted and set nothing.
    if (peek().kind == Token::kModifier) {
      for (char c : peek().text) {
        if (c == 'c') n->flags |= TextMatch::kCaseInsensitive;
        else if (c == 'd') n->flags |= TextMatch::kDiacriticInsensitive;
        else if (c != 'l' && c != 'n') return error(std::string("unknown modifier ") + c);
      }
      ++pos_;
    }
    auto rhs = parseOperand();
    if (!rhs.ok()) return rhs.status();
    n->lhs = *lhs;
    n->rhs = *rhs;
    // The format has no syntax for a list, so the right side of IN has to be a %@ argument holding
    // one. evalNode and SqlWriter::compare read the list with std::get and depend on this check.
    if (n->op == CompareOp::kIn) {
      const Expr& r = **rhs;
      if (r.kind != Expr::kConstant || !std::holds_alternative<std::shared_ptr<PredicateValue::List>>(r.constant.v))
        return error("IN wants a list on its right");
    }
    return NodeRef(n);
  }

  // Builds to the left: "a & b & c" becomes (a & b) & c, each new node taking the tree so far as
  // its lhs.
  StatusOr<ExprRef> parseOperand() {
    auto lhs = parseTerm();
    if (!lhs.ok()) return lhs;
    ExprRef e = *lhs;
    // Each "&" nests the tree one level deeper, and every back end walks it
    // recursively, so a chain counts against the nesting limit.
    struct Restore {
      // Puts the depth back when the chain ends, so that two long chains side by side are not
      // added together; only levels that are really nested count.
      int& d;
      int was;
      ~Restore() { d = was; }
    } restore{depth_, depth_};
    while (isSymbol("&")) {
      if (++depth_ > 200) return error("nested too deeply");
      ++pos_;
      auto rhs = parseTerm();
      if (!rhs.ok()) return rhs;
      auto b = std::make_shared<Expr>();
      b->kind = Expr::kBitAnd;
      b->lhs = e;
      b->rhs = *rhs;
      e = b;
    }
    return e;
  }

  // Reads one value: a parenthesised operand, a literal, an argument or a key path. A literal's
  // token has arg -1, which is copied into the operand and marks it as not replaceable.
  StatusOr<ExprRef> parseTerm() {
    if (++depth_ > 200) return error("nested too deeply");
    struct Leave {
      int& d;
      ~Leave() { --d; }
    } leave{depth_};
    const Token& t = peek();
    auto e = std::make_shared<Expr>();
    switch (t.kind) {
      case Token::kSymbol:
        if (t.text == "(") {
          ++pos_;
          auto inner = parseOperand();
          if (!inner.ok()) return inner;
          if (!isSymbol(")")) return error("missing )");
          ++pos_;
          return inner;
        }
        return error("unexpected \"" + t.text + "\"");
      case Token::kNumber:
      case Token::kString:
      case Token::kArg:
        e->kind = Expr::kConstant;
        e->constant = t.value;
        e->arg = t.arg;
        ++pos_;
        return ExprRef(e);
      // A name given through %K is a key path whatever it spells. It skips the word checks below,
      // so %K with "self" or "in" reaches a property of that name, which the bare word in the
      // format cannot.
      case Token::kKeyArg:
        e->kind = Expr::kKeyPath;
        e->path = splitPath(t.text);
        e->arg = t.arg;
        ++pos_;
        return ExprRef(e);
      case Token::kIdent: {
        const std::string& w = t.text;
        if (equalsIgnoreCase(w, "nil") || equalsIgnoreCase(w, "NULL")) {
          // The constant is left null, which is what nil is; isNilConstant recognises it later.
          e->kind = Expr::kConstant;
        } else if (equalsIgnoreCase(w, "TRUE") || equalsIgnoreCase(w, "YES")) {
          e->constant.v = int64_t{1};
        } else if (equalsIgnoreCase(w, "FALSE") || equalsIgnoreCase(w, "NO")) {
          e->constant.v = int64_t{0};
        } else if (equalsIgnoreCase(w, "SELF")) {
          e->kind = Expr::kSelf;
        } else {
          // An operator word where a value belongs is reported here. Otherwise "a = AND b = 1"
          // would take AND as a key path, and the error would point at the wrong place.
          static const char* reserved[] = {"AND", "OR", "NOT", "IN", "LIKE", "CONTAINS", "BEGINSWITH", "ENDSWITH"};
          for (const char* r : reserved)
            if (equalsIgnoreCase(w, r)) return error("expected an operand, found " + w);
          e->kind = Expr::kKeyPath;
          e->path = splitPath(w);
        }
        ++pos_;
        return ExprRef(e);
      }
      default:
        return error("expected an operand");
    }
  }

  std::vector<Token> t_;
  size_t pos_ = 0;
  int depth_ = 0;
};

// ---- In-memory back end ----

int classOf(const PredicateValue& v) {
  // Integers and doubles share a class, so 3 and 3.0 meet by value. The class numbers themselves
  // are the order between types, which compareValues uses directly.
  if (std::holds_alternative<int64_t>(v.v) || std::holds_alternative<double>(v.v)) return 1;
  if (std::holds_alternative<std::string>(v.v)) return 2;
  if (std::holds_alternative<Value::Bytes>(v.v)) return 3;
  if (std::holds_alternative<ObjectID>(v.v)) return 4;
  return 5;
}

// SQLite's order: numbers, then text, then blobs; nullopt when either is NULL.
std::optional<int> compareValues(const PredicateValue& a, const PredicateValue& b) {
  if (a.isNull() || b.isNull()) return std::nullopt;
  int ca = classOf(a), cb = classOf(b);
  // Values of different classes are ordered, not unknown: the number 7 comes before the text "abc"
  // and gives -1.
  if (ca != cb) return ca < cb ? -1 : 1;
  switch (ca) {
    case 1: {
      auto* ia = std::get_if<int64_t>(&a.v);
      auto* ib = std::get_if<int64_t>(&b.v);
      // Two integers are compared as integers because a double has 53 bits of precision:
      // 9007199254740993 and 9007199254740992 would come out equal after the conversion below.
      if (ia && ib) return *ia < *ib ? -1 : *ia > *ib ? 1 : 0;
      double da = ia ? static_cast<double>(*ia) : std::get<double>(a.v);
      double db = ib ? static_cast<double>(*ib) : std::get<double>(b.v);
      return da < db ? -1 : da > db ? 1 : 0;
    }
    case 2: {
      int c = std::get<std::string>(a.v).compare(std::get<std::string>(b.v));
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    case 3: {
      const auto& x = std::get<Value::Bytes>(a.v);
      const auto& y = std::get<Value::Bytes>(b.v);
      return x < y ? -1 : y < x ? 1 : 0;
    }
    case 4: {
      const auto& x = std::get<ObjectID>(a.v);
      const auto& y = std::get<ObjectID>(b.v);
      return x == y ? 0 : x < y ? -1 : 1;
    }
    // Both are lists here, which have no order, so the comparison is unknown.
    default:
      return std::nullopt;
  }
}

// Finds an operand's value for one object. Key paths are left to the subject, so the same tree
// works over whatever can answer valueForKeyPath and selfID.
PredicateValue evalExpr(const Expr& e, const PredicateSubject& s) {
  switch (e.kind) {
    case Expr::kConstant:
      return e.constant;
    case Expr::kKeyPath:
      return s.valueForKeyPath(e.path);
    case Expr::kSelf:
      return PredicateValue{s.selfID()};
    case Expr::kBitAnd: {
      PredicateValue l = evalExpr(*e.lhs, s), r = evalExpr(*e.rhs, s);
      auto asInt = [](const PredicateValue& v) -> std::optional<int64_t> {
        if (auto* i = std::get_if<int64_t>(&v.v)) return *i;
        if (auto* d = std::get_if<double>(&v.v)) {
          // As SQLite takes a real to an integer: saturated at either end;
          // NaN, which SQLite holds as NULL, is unknown.
          if (std::isnan(*d)) return std::nullopt;
          return saturatingCast<int64_t>(*d);
        }
        if (v.isNull()) return std::nullopt;
        return int64_t{0};
      };
      auto li = asInt(l), ri = asInt(r);
      // A null on either side makes the result null, not 0, so "(flags & 4) = 0" is unknown for an
      // object without flags and does not select it.
      if (!li || !ri) return PredicateValue{};
      return PredicateValue{*li & *ri};
    }
  }
  return PredicateValue{};
}

bool isNilConstant(const Expr& e) { return e.kind == Expr::kConstant && e.constant.isNull(); }

TextMatch::Op textOp(CompareOp op) {
  switch (op) {
    case CompareOp::kLike:
      return TextMatch::Op::kLike;
    case CompareOp::kContains:
      return TextMatch::Op::kContains;
    case CompareOp::kBegins:
      return TextMatch::Op::kBeginsWith;
    case CompareOp::kEnds:
      return TextMatch::Op::kEndsWith;
    default:
      return TextMatch::Op::kEquals;
  }
}

// Equality with a modifier counts as a text operation, since compareValues knows nothing of case
// or accents. Without flags, = and != go through the ordinary comparison and also serve numbers,
// blobs and ids.
bool isTextOp(const Predicate::Node& n) {
  return n.op == CompareOp::kLike || n.op == CompareOp::kContains || n.op == CompareOp::kBegins ||
         n.op == CompareOp::kEnds || (n.op == CompareOp::kEq && n.flags != 0) || (n.op == CompareOp::kNe && n.flags != 0);
}

Truth fromBool(bool b) { return b ? Truth::kTrue : Truth::kFalse; }

// Evaluates in SQL's three-valued logic so that an unsaved object is judged as its row would be. A
// comparison with a null value is kUnknown, and so is its negation: for an object without a title,
// neither "title = 'a'" nor "NOT title = 'a'" is true.
Truth evalNode(const Predicate::Node& n, const PredicateSubject& s) {
  switch (n.kind) {
    case Predicate::Node::kTrue:
      return Truth::kTrue;
    case Predicate::Node::kFalse:
      return Truth::kFalse;
    case Predicate::Node::kNot: {
      Truth t = evalNode(*n.children[0], s);
      return t == Truth::kUnknown ? t : fromBool(t == Truth::kFalse);
    }
    case Predicate::Node::kAnd: {
      Truth out = Truth::kTrue;
      for (const auto& c : n.children) {
        Truth t = evalNode(*c, s);
        // One false settles an AND even after an unknown, so the loop may stop here, while an
        // unknown must keep looking: unknown AND false is false, unknown AND true is unknown.
        if (t == Truth::kFalse) return t;
        if (t == Truth::kUnknown) out = t;
      }
      return out;
    }
    case Predicate::Node::kOr: {
      Truth out = Truth::kFalse;
      for (const auto& c : n.children) {
        Truth t = evalNode(*c, s);
        // The mirror of AND: one true settles it, and an unknown stands only if no later child is
        // true.
        if (t == Truth::kTrue) return t;
        if (t == Truth::kUnknown) out = t;
      }
      return out;
    }
    case Predicate::Node::kCompare:
      break;
  }
  // A comparison with nil asks whether a value is there and is never unknown. It has to come
  // before the general path, where a null operand makes the answer kUnknown. The test looks at the
  // value, so a %@ argument that is null counts just like the word nil.
  if ((n.op == CompareOp::kEq || n.op == CompareOp::kNe) && (isNilConstant(*n.lhs) || isNilConstant(*n.rhs))) {
    const Expr& other = isNilConstant(*n.lhs) ? *n.rhs : *n.lhs;
    bool null = evalExpr(other, s).isNull();
    return fromBool(n.op == CompareOp::kEq ? null : !null);
  }
  PredicateValue l = evalExpr(*n.lhs, s);
  PredicateValue r = evalExpr(*n.rhs, s);
  if (n.op == CompareOp::kIn) {
    const auto& list = std::get<std::shared_ptr<PredicateValue::List>>(r.v);
    // The empty list is tested before the null left side, because SQLite too gives false for "NULL
    // IN ()".
    if (list->empty()) return Truth::kFalse;
    if (l.isNull()) return Truth::kUnknown;
    bool sawNull = false;
    for (const PredicateValue& e : *list) {
      auto c = compareValues(l, e);
      // A null element might have been the match, so it spoils a miss but not a hit: 3 IN (1,
      // null) is unknown, 1 IN (1, null) is true.
      if (!c) sawNull = true;
      else if (*c == 0) return Truth::kTrue;
    }
    return sawNull ? Truth::kUnknown : Truth::kFalse;
  }
  if (isTextOp(n)) {
    if (l.isNull() || r.isNull()) return Truth::kUnknown;
    auto* ls = std::get_if<std::string>(&l.v);
    auto* rs = std::get_if<std::string>(&r.v);
    // Only two strings can match. A number against text is a plain miss and not unknown, so under
    // != it counts as true.
    bool m = ls && rs && TextMatch::match(textOp(n.op), *ls, *rs, n.flags);
    return fromBool(n.op == CompareOp::kNe ? !m : m);
  }
  auto c = compareValues(l, r);
  if (!c) return Truth::kUnknown;
  switch (n.op) {
    case CompareOp::kEq:
      return fromBool(*c == 0);
    case CompareOp::kNe:
      return fromBool(*c != 0);
    case CompareOp::kLt:
      return fromBool(*c < 0);
    case CompareOp::kLe:
      return fromBool(*c <= 0);
    case CompareOp::kGt:
      return fromBool(*c > 0);
    case CompareOp::kGe:
      return fromBool(*c >= 0);
    default:
      return Truth::kUnknown;
  }
}

// ---- SQL back end ----

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// Appends a predicate's SQL to the caller's string and its constants to the caller's bindings.
// Constants are written as "?", so the bindings must be pushed in the order their marks appear in
// the text. Names are quoted but not escaped, which holds because model names are plain
// identifiers.
class SqlWriter {
 public:
  SqlWriter(const ObjectModel& model, std::string& sql, std::vector<PredicateValue>& bindings)
      : model_(model), sql_(sql), bindings_(bindings) {}

  Status node(const Predicate::Node& n, const EntityDescription& entity, const std::string& alias) {
    switch (n.kind) {
      case Predicate::Node::kTrue:
        sql_ += "1";
        return Status();
      case Predicate::Node::kFalse:
        sql_ += "0";
        return Status();
      case Predicate::Node::kNot:
        sql_ += "(NOT ";
        if (Status s = node(*n.children[0], entity, alias); !s.ok()) return s;
        sql_ += ")";
        return Status();
      case Predicate::Node::kAnd:
      case Predicate::Node::kOr:
        return junction(n, 0, n.children.size(), entity, alias);
      case Predicate::Node::kCompare:
        return compare(n, entity, alias);
    }
    return internalError("bad predicate node");
  }

 private:
  // SQLite nests each AND (OR) of a run inside the next and refuses an
  // expression nested past 1000, so a long list (a search's term per word)
  // goes in halves, each parenthesized: its nesting grows with the
  // logarithm of its length. A short one is written as it stands.
  static constexpr size_t kFlatJunction = 16;

  // Writes children begin to end, end excluded. Forty children split into 20 and 20, and each of
  // those into 10 and 10, giving four flat runs of ten inside two levels of parentheses. Halving
  // keeps the children in order, and with them the bindings.
  Status junction(const Predicate::Node& n, size_t begin, size_t end, const EntityDescription& entity,
                  const std::string& alias) {
    const char* op = n.kind == Predicate::Node::kAnd ? " AND " : " OR ";
    sql_ += "(";
    if (end - begin > kFlatJunction) {
      const size_t middle = begin + (end - begin) / 2;
      if (Status s = junction(n, begin, middle, entity, alias); !s.ok()) return s;
      sql_ += op;
      if (Status s = junction(n, middle, end, entity, alias); !s.ok()) return s;
    } else {
      for (size_t i = begin; i < end; ++i) {
        if (i != begin) sql_ += op;
        if (Status s = node(*n.children[i], entity, alias); !s.ok()) return s;
      }
    }
    sql_ += ")";
    return Status();
  }

  // Writes an operand; `target` receives the entity whose ids the operand
  // holds (SELF or a to-one), so id constants of other entities bind nothing.
  Status expr(const Expr& e, const EntityDescription& entity, const std::string& alias, const EntityDescription** target) {
    switch (e.kind) {
      case Expr::kConstant:
        // A constant reads the target that the other operand has already set, which is why compare
        // writes the side that may name an entity first.
        return constant(e.constant, target ? *target : nullptr);
      case Expr::kSelf:
        sql_ += alias + ".Z_PK";
        if (target) *target = &entity;
        return Status();
      case Expr::kBitAnd: {
        sql_ += "(";
        // The operands of & get no target: the result is a number, not an id, and must not tie the
        // other side of the comparison to an entity.
        if (Status s = expr(*e.lhs, entity, alias, nullptr); !s.ok()) return s;
        sql_ += " & ";
        if (Status s = expr(*e.rhs, entity, alias, nullptr); !s.ok()) return s;
        sql_ += ")";
        return Status();
      }
      case Expr::kKeyPath:
        return keyPath(e.path, 0, entity, alias, target);
    }
    return internalError("bad predicate operand");
  }

  // Writes the path from element i on, for a row of `entity` known as `alias`, and calls itself
  // for each to-one step. Unknown keys are errors here, so this is also where validate finds a
  // misspelled path.
  Status keyPath(const std::vector<std::string>& path, size_t i, const EntityDescription& entity,
                 const std::string& alias, const EntityDescription** target) {
    const std::string& key = path[i];
    bool last = i + 1 == path.size();
    if (const AttributeDescription* a = entity.attribute(key)) {
      if (!last) return invalidArgumentError("key path " + joined(path) + ": " + key + " is an attribute of " + entity.name());
      sql_ += alias + "." + quoted(a->name);
      return Status();
    }
    const RelationshipDescription* r = entity.relationship(key);
    if (!r) return invalidArgumentError("entity " + entity.name() + " has no key \"" + key + "\"");
    const EntityDescription* dest = model_.entity(r->destination);
    if (!r->toMany) {
      if (last) {
        // The column already holds the destination's row key, so a path that ends at a to-one
        // needs no subselect and can be compared with an id directly.
        sql_ += alias + "." + quoted(r->name);
        if (target) *target = dest;
        return Status();
      }
      // Each step gets a fresh alias, or a path leading back to the same entity would compare a
      // table with itself. "podcast.title" on alias t0 becomes (SELECT t1."title" FROM "BWPodcast"
      // t1 WHERE t1.Z_PK = t0."podcast"). With no podcast set the subselect finds no row and
      // yields NULL, which then counts as unknown.
      std::string inner = std::string("t") + std::to_string(++aliases_);
      sql_ += "(SELECT ";
      if (Status s = keyPath(path, i + 1, *dest, inner, target); !s.ok()) return s;
      sql_ += " FROM " + quoted(dest->name()) + " " + inner + " WHERE " + inner + ".Z_PK = " + alias + "." + quoted(r->name) + ")";
      return Status();
    }
    // @count has to be the last element and directly follow the to-many. A path going on through
    // it would give many values where SQL expects one.
    if (i + 2 != path.size() || path[i + 1] != "@count")
      return invalidArgumentError("key path " + joined(path) + ": a to-many key is only counted (@count)");
    switch (model_.storageOf(entity, *r)) {
      case RelationshipStorage::kInverseKey:
        // Counts the destination's rows that point back here: "episodes.@count" becomes (SELECT
        // COUNT(*) FROM "BWEpisode" WHERE "podcast" = t0.Z_PK). It is 0, not NULL, when there are
        // none.
        sql_ += "(SELECT COUNT(*) FROM " + quoted(dest->name()) + " WHERE " + quoted(r->inverse) + " = " + alias + ".Z_PK)";
        break;
      case RelationshipStorage::kJoinTableOwner:
        // The owning side's keys are in Z_SOURCE and the mirror's in Z_TARGET. Both sides read the
        // same table, so swapping the columns would still run but count the wrong rows.
        sql_ += "(SELECT COUNT(*) FROM " + quoted(model_.joinTableOf(entity, *r)) + " WHERE Z_SOURCE = " + alias + ".Z_PK)";
        break;
      case RelationshipStorage::kJoinTableMirror:
        sql_ += "(SELECT COUNT(*) FROM " + quoted(model_.joinTableOf(entity, *r)) + " WHERE Z_TARGET = " + alias + ".Z_PK)";
        break;
      case RelationshipStorage::kForeignKey:
        return internalError("to-many kept as a key column");
    }
    return Status();
  }

  Status constant(const PredicateValue& v, const EntityDescription* idEntity) {
    if (auto* list = std::get_if<std::shared_ptr<PredicateValue::List>>(&v.v)) {
      sql_ += "(";
      bool first = true;
      for (const PredicateValue& e : **list) {
        if (auto* id = std::get_if<ObjectID>(&e.v)) {
          // Ids of another entity, or never saved, match no row.
          if (id->isTemporary() || (idEntity && id->entityName() != idEntity->name())) continue;
        }
        // Skipped ids leave gaps, so the comma depends on whether something was written and not on
        // the position in the list.
        if (!first) sql_ += ", ";
        first = false;
        if (Status s = constant(e, idEntity); !s.ok()) return s;
      }
      sql_ += ")";
      return Status();
    }
    if (auto* id = std::get_if<ObjectID>(&v.v)) {
      bool foreign = id->isTemporary() || (idEntity && id->entityName() != idEntity->name());
      sql_ += "?";
      // An id that cannot match is bound as -1 and not as NULL: against NULL even != would be
      // unknown, while a row with an ordinary key must count as different from a foreign id.
      bindings_.push_back(PredicateValue{foreign ? int64_t{-1} : id->primaryKey()});
      return Status();
    }
    sql_ += "?";
    bindings_.push_back(v);
    return Status();
  }

  Status compare(const Predicate::Node& n, const EntityDescription& entity, const std::string& alias) {
    // Must agree with the same test in evalNode. "= NULL" is never true in SQL, so nil needs IS
    // NULL or IS NOT NULL.
    if ((n.op == CompareOp::kEq || n.op == CompareOp::kNe) && (isNilConstant(*n.lhs) || isNilConstant(*n.rhs))) {
      const Expr& other = isNilConstant(*n.lhs) ? *n.rhs : *n.lhs;
      sql_ += "(";
      if (Status s = expr(other, entity, alias, nullptr); !s.ok()) return s;
      sql_ += n.op == CompareOp::kEq ? " IS NULL)" : " IS NOT NULL)";
      return Status();
    }
    const EntityDescription* idEntity = nullptr;
    if (isTextOp(n)) {
      sql_ += n.op == CompareOp::kNe ? "(NOT og_match(" : "(og_match(";
      sql_ += std::to_string(static_cast<int>(textOp(n.op))) + std::string(", ") + std::to_string(n.flags) + ", ";
      if (Status s = expr(*n.lhs, entity, alias, &idEntity); !s.ok()) return s;
      sql_ += ", ";
      if (Status s = expr(*n.rhs, entity, alias, &idEntity); !s.ok()) return s;
      sql_ += n.op == CompareOp::kNe ? ")))" : "))";
      return Status();
    }
    if (n.op == CompareOp::kIn) {
      const auto& list = std::get<std::shared_ptr<PredicateValue::List>>(n.rhs->constant.v);
      size_t usable = 0;
      sql_ += "(";
      size_t mark = sql_.size();
      // The left side goes first because it sets idEntity, and the count below needs that to tell
      // which ids in the list belong to another entity. Values that are not ids are always usable.
      if (Status s = expr(*n.lhs, entity, alias, &idEntity); !s.ok()) return s;
      for (const PredicateValue& e : *list) {
        auto* id = std::get_if<ObjectID>(&e.v);
        if (!id || !(id->isTemporary() || (idEntity && id->entityName() != idEntity->name()))) ++usable;
      }
      if (usable == 0) {
        // Nothing can match (not even for NULL), as in memory.
        sql_.resize(mark);
        sql_ += "0)";
        return Status();
      }
      sql_ += " IN ";
      if (Status s = constant(n.rhs->constant, idEntity); !s.ok()) return s;
      sql_ += ")";
      return Status();
    }
    static const char* ops[] = {" = ", " != ", " < ", " <= ", " > ", " >= "};
    sql_ += "(";
    // With a key path, SELF or & on the left, writing in reading order is enough: a constant on
    // the right finds idEntity already set.
    if (n.lhs->kind != Expr::kConstant) {
      if (Status s = expr(*n.lhs, entity, alias, &idEntity); !s.ok()) return s;
      sql_ += ops[static_cast<int>(n.op)];
      if (Status s = expr(*n.rhs, entity, alias, &idEntity); !s.ok()) return s;
      sql_ += ")";
      return Status();
    }
    // A constant on the left: the id side first, so the constant knows its
    // entity.
    std::string lhsSql, rhsSql;
    // The two sides are written into separate buffers so that the left can be done again without
    // disturbing the right. The alias counter is passed along to keep aliases distinct across
    // both.
    std::vector<PredicateValue> lb, rb;
    {
      SqlWriter w(model_, lhsSql, lb);
      w.aliases_ = aliases_;
      if (Status s = w.expr(*n.lhs, entity, alias, &idEntity); !s.ok()) return s;
      aliases_ = w.aliases_;
    }
    {
      SqlWriter w(model_, rhsSql, rb);
      w.aliases_ = aliases_;
      if (Status s = w.expr(*n.rhs, entity, alias, &idEntity); !s.ok()) return s;
      aliases_ = w.aliases_;
    }
    if (n.lhs->kind == Expr::kConstant && idEntity) {
      // Re-bind the left constant now that the right side named its entity.
      lhsSql.clear();
      lb.clear();
      // For "%@ = podcast", the first pass bound the id without knowing which entity the column
      // holds. Now that it is known, an id of another entity becomes -1 instead of a key that
      // could match an unrelated row.
      SqlWriter w(model_, lhsSql, lb);
      if (Status s = w.constant(n.lhs->constant, idEntity); !s.ok()) return s;
    }
    sql_ += lhsSql + ops[static_cast<int>(n.op)] + rhsSql + ")";
    // Left before right, as their marks stand in the text just written.
    bindings_.insert(bindings_.end(), lb.begin(), lb.end());
    bindings_.insert(bindings_.end(), rb.begin(), rb.end());
    return Status();
  }

  static std::string joined(const std::vector<std::string>& path) {
    std::string out;
    for (const auto& p : path) out += (out.empty() ? "" : ".") + p;
    return out;
  }

  const ObjectModel& model_;
  std::string& sql_;
  std::vector<PredicateValue>& bindings_;
  // Subselect aliases start at t1, so the alias a caller gives its own table must not be t1, t2
  // and so on; validate uses t0.
  int aliases_ = 0;
};

}  // namespace

namespace {

// ---- Parsed formats ----
//
// A format parses once per thread: its tree is kept with the operands that
// came from arguments emptied, and each later parse puts the new arguments
// in, sharing every part that does not depend on them. Arguments a kept tree
// cannot take (a %K that is no key path, IN without a list) go through the
// full parse, which reports them.

// `args` null: empties the argument operands.
std::optional<ExprRef> withArgs(const ExprRef& e, const std::vector<PredicateArg>* args) {
  // Returns the operand with its arguments replaced, or the same pointer if nothing in it came
  // from an argument. The callers compare pointers to see whether they need a copy. No value means
  // that the new argument does not fit.
  if (!e) return e;
  if (e->arg >= 0) {
    // A copy is changed, never the operand itself, because predicates parsed earlier may still
    // hold it.
    auto x = std::make_shared<Expr>(*e);
    x->constant = PredicateValue{};
    x->path.clear();
    if (args) {
      const PredicateValue& v = (*args)[static_cast<size_t>(e->arg)].value();
      if (e->kind == Expr::kKeyPath) {
        auto* key = std::get_if<std::string>(&v.v);
        if (!key || key->empty()) return std::nullopt;
        x->path = splitPath(*key);
      } else {
        x->constant = v;
      }
    }
    return ExprRef(x);
  }
  if (e->kind != Expr::kBitAnd) return e;
  auto l = withArgs(e->lhs, args), r = withArgs(e->rhs, args);
  if (!l || !r) return std::nullopt;
  if (*l == e->lhs && *r == e->rhs) return e;
  auto x = std::make_shared<Expr>(*e);
  x->lhs = *l;
  x->rhs = *r;
  return ExprRef(x);
}

// The same for a whole tree: only nodes on the way to an argument are copied. In "a = 1 AND b =
// %d" the AND and the second comparison are new each time, and "a = 1" is shared.
std::optional<NodeRef> withArgs(const NodeRef& n, const std::vector<PredicateArg>* args) {
  if (n->kind == Predicate::Node::kCompare) {
    auto l = withArgs(n->lhs, args), r = withArgs(n->rhs, args);
    if (!l || !r) return std::nullopt;
    if (*l == n->lhs && *r == n->rhs) return n;
    // Repeats the parser's check, since the list is a new argument each time. It is skipped when
    // emptying, where the operand is null on purpose; such a tree serves only as a pattern and is
    // not evaluated.
    if (args && n->op == CompareOp::kIn &&
        ((*r)->kind != Expr::kConstant || !std::holds_alternative<std::shared_ptr<PredicateValue::List>>((*r)->constant.v)))
      return std::nullopt;
    auto x = std::make_shared<Predicate::Node>(*n);
    x->lhs = *l;
    x->rhs = *r;
    return NodeRef(x);
  }
  if (n->children.empty()) return n;
  std::vector<NodeRef> children;
  children.reserve(n->children.size());
  bool changed = false;
  for (const auto& c : n->children) {
    auto m = withArgs(c, args);
    if (!m) return std::nullopt;
    changed = changed || *m != c;
    children.push_back(std::move(*m));
  }
  if (!changed) return n;
  auto x = std::make_shared<Predicate::Node>(*n);
  x->children = std::move(children);
  return NodeRef(x);
}

struct ParsedFormat {
  NodeRef root;  // argument operands emptied
  size_t argCount = 0;
};

// The transparent hash, with std::equal_to<>, lets parse look a format up by string_view without
// building a std::string for each call.
struct FormatHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// One table per thread, so lookups and inserts need no lock.
std::unordered_map<std::string, ParsedFormat, FormatHash, std::equal_to<>>& parsedFormats() {
  thread_local std::unordered_map<std::string, ParsedFormat, FormatHash, std::equal_to<>> formats;
  return formats;
}

}  // namespace

// Takes the kept tree if the format is known, otherwise tokenizes and parses. Only formats that
// parsed are kept, so a bad one is read and reported afresh each time.
StatusOr<std::shared_ptr<const Predicate>> Predicate::parse(std::string_view format, const std::vector<PredicateArg>& args) {
  auto& formats = parsedFormats();
  if (auto it = formats.find(format); it != formats.end() && it->second.argCount == args.size()) {
    if (auto root = withArgs(it->second.root, &args)) return std::make_shared<const Predicate>(*root);
  }
  auto tokens = tokenize(format, args);
  if (!tokens.ok()) return tokens.status();
  Parser parser(std::move(*tokens));
  auto root = parser.parseAll();
  if (!root.ok()) return root.status();
  // Bounds the table for programs that build formats with the values written in. Clearing it harms
  // no predicate in use, since each holds its own reference to its tree.
  if (formats.size() >= 512) formats.clear();
  if (auto kept = withArgs(*root, nullptr)) formats[std::string(format)] = ParsedFormat{*kept, args.size()};
  return std::make_shared<const Predicate>(*root);
}

// Joins the parts' trees without copying them. No part may be null.
std::shared_ptr<const Predicate> Predicate::andPredicate(std::vector<std::shared_ptr<const Predicate>> parts) {
  auto n = std::make_shared<Node>();
  n->kind = Node::kAnd;
  for (auto& p : parts) n->children.push_back(p->root_);
  // AND of nothing is true, as in logic. The change of kind also matters for the SQL, where an
  // empty junction would be written as "()".
  if (n->children.empty()) n->kind = Node::kTrue;
  return std::make_shared<const Predicate>(n);
}

std::shared_ptr<const Predicate> Predicate::orPredicate(std::vector<std::shared_ptr<const Predicate>> parts) {
  auto n = std::make_shared<Node>();
  n->kind = Node::kOr;
  for (auto& p : parts) n->children.push_back(p->root_);
  // OR of nothing is false, so a search without terms built this way matches no object.
  if (n->children.empty()) n->kind = Node::kFalse;
  return std::make_shared<const Predicate>(n);
}

std::shared_ptr<const Predicate> Predicate::notPredicate(std::shared_ptr<const Predicate> part) {
  auto n = std::make_shared<Node>();
  n->kind = Node::kNot;
  n->children.push_back(part->root_);
  return std::make_shared<const Predicate>(n);
}

// Writes the SQL into buffers that are thrown away, so a predicate passes exactly when writeSql
// would succeed for that entity. No database is touched.
Status Predicate::validate(const ObjectModel& model, const EntityDescription& entity) const {
  std::string sql;
  std::vector<PredicateValue> bindings;
  return writeSql(model, entity, "t0", sql, bindings);
}

Truth Predicate::evaluate(const PredicateSubject& subject) const { return evalNode(*root_, subject); }

// Lists each distinct path once, in the order it is first met. Paths stay whole, "podcast.title"
// as two elements and a count with its "@count"; SELF and constants add nothing.
std::vector<std::vector<std::string>> Predicate::keyPaths() const {
  std::vector<std::vector<std::string>> out;
  std::function<void(const Expr*)> expr = [&](const Expr* e) {
    if (!e) return;
    if (e->kind == Expr::kKeyPath && std::find(out.begin(), out.end(), e->path) == out.end()) out.push_back(e->path);
    expr(e->lhs.get());
    expr(e->rhs.get());
  };
  std::function<void(const Node&)> node = [&](const Node& n) {
    for (const auto& c : n.children) node(*c);
    expr(n.lhs.get());
    expr(n.rhs.get());
  };
  node(*root_);
  return out;
}

Status Predicate::writeSql(const ObjectModel& model, const EntityDescription& entity, const std::string& alias,
                           std::string& sql, std::vector<PredicateValue>& bindings) const {
  // The caller may already have text and bindings of its own in both, so a failure cuts back to
  // these sizes instead of clearing.
  const size_t sqlSize = sql.size(), bound = bindings.size();
  SqlWriter writer(model, sql, bindings);
  if (Status s = writer.node(*root_, entity, alias); !s.ok()) {
    // Nothing of a predicate that cannot be written is left behind.
    sql.resize(sqlSize);
    bindings.resize(bound);
    return s;
  }
  return Status();
}

}  // namespace plat::objectgraph

namespace plat::objectgraph {
// A plain ordering for callers that cannot use "unknown", such as a sort: nulls come first and
// equal each other, as in SQLite's ascending order. Values without an order between them, two
// lists for instance, count as equal.
int comparePredicateValues(const PredicateValue& a, const PredicateValue& b) {
  if (a.isNull() || b.isNull()) return a.isNull() == b.isNull() ? 0 : a.isNull() ? -1 : 1;
  auto c = compareValues(a, b);
  return c ? *c : 0;
}
}  // namespace plat::objectgraph
