/*
 * Routes each accessibility query through the method table and turns the loosely typed answer back
 * into a C++ value. The public query calls MethodTable::call() with a selector; unless a class's
 * entry overrides it, the root entry installed here runs and calls the matching virtual builtin
 * method. Answers travel as an AnyValue, plain data in its value and responders in its object, and
 * an answer of the wrong kind falls back to a neutral default. Values attached by key are kept
 * apart from this, in a map of each responder's own.
 */
#include "platform/ui/Responder.h"

#include "platform/app/ClassRegistry.h"

namespace plat::ui {

namespace traits {
// Walks the bits from lowest to highest, so the names come out in bit order whatever the order of
// the table. A bit without a table entry is still reported by number: a mask with bits 0 and 15
// set gives "button" and "bit15".
std::vector<std::string> names(uint64_t mask) {
  static const std::pair<uint64_t, const char*> table[] = {
      {kButton, "button"}, {kLink, "link"}, {kImage, "image"}, {kSelected, "selected"},
      {kPlaysSound, "playsSound"}, {kKeyboardKey, "keyboardKey"}, {kStaticText, "staticText"},
      {kSummaryElement, "summaryElement"}, {kNotEnabled, "notEnabled"}, {kUpdatesFrequently, "updatesFrequently"},
      {kSearchField, "searchField"}, {kStartsMediaSession, "startsMediaSession"}, {kAdjustable, "adjustable"},
      {kAllowsDirectInteraction, "allowsDirectInteraction"}, {kCausesPageTurn, "causesPageTurn"},
      {kHeader, "header"}};
  std::vector<std::string> out;
  for (int bit = 0; bit < 64; ++bit) {
    const uint64_t b = 1ull << bit;
    if (!(mask & b)) continue;
    const char* name = nullptr;
    for (const auto& [v, n] : table)
      if (v == b) name = n;
    out.push_back(name ? name : "bit" + std::to_string(bit));
  }
  return out;
}
}  // namespace traits

namespace {

// An override may answer with nothing or with another kind of value; both read as an empty string,
// so the string queries never touch a null value.
std::string stringOf(const AnyValue& v) { return v.value && v.value->is(Kind::String) ? v.value->str() : ""; }

// The queries' root entries: the built-in answers.
bool installRootQueries() {
  app::ClassRegistry::registerClass("Responder", "");
  // Every root entry goes on "Responder" itself and calls a virtual method, so a C++ subclass
  // changes its answer by overriding the builtin method without an entry of its own.
  auto add = [](const char* selector, MethodTable::Impl impl, std::vector<std::string> types) {
    MethodTable::addMethod("Responder", selector, std::move(impl), false, std::move(types));
  };
  add("isAccessibilityElement", [](Responder* s, const auto&) { return AnyValue(Value::boolean(s->builtinIsAccessibilityElement())); }, {"@", ":"});
  add("accessibilityLabel", [](Responder* s, const auto&) { return AnyValue(Value::string(s->builtinAccessibilityLabel())); }, {"@", ":"});
  add("accessibilityValue", [](Responder* s, const auto&) { return AnyValue(Value::string(s->builtinAccessibilityValue())); }, {"@", ":"});
  add("accessibilityHint", [](Responder* s, const auto&) { return AnyValue(Value::string(s->builtinAccessibilityHint())); }, {"@", ":"});
  add("accessibilityTraits", [](Responder* s, const auto&) {
    // The unsigned mask travels as a signed number and accessibilityTraits() casts it back, so
    // even bit 63 survives the trip, as a negative number on the way.
    return AnyValue(Value::int64(int64_t(s->builtinAccessibilityTraits())));
  }, {"@", ":"});
  add("accessibilityFrame", [](Responder* s, const auto&) {
    const image::Rect r = s->builtinAccessibilityFrame();
    // The order x, y, width, height is a contract with accessibilityFrame(), which reads the four
    // numbers back by position. An override of this selector has to answer in the same form.
    return AnyValue(Value::array({Value::float64(r.origin.x), Value::float64(r.origin.y),
                                  Value::float64(r.size.width), Value::float64(r.size.height)}));
  }, {"@", ":"});
  add("accessibilityContainer", [](Responder* s, const auto&) { return AnyValue(s->builtinAccessibilityContainer()); }, {"@", ":"});
  add("accessibilityElementCount", [](Responder* s, const auto&) {
    return AnyValue(Value::int64(s->builtinAccessibilityElementCount()));
  }, {"@", ":"});
  add("accessibilityElementAtIndex:", [](Responder* s, const std::vector<AnyValue>& args) {
    // A missing or non-numeric argument leaves the index at -1, which the base builtin method
    // answers with null.
    int64_t i = -1;
    if (!args.empty() && args[0].value && args[0].value->is(Kind::Number)) args[0].value->numberAs(i);
    return AnyValue(s->builtinAccessibilityElementAtIndex(i));
  }, {"@", ":", "q"});
  add("accessibilityElementIsFocused", [](Responder* s, const auto&) {
    return AnyValue(Value::boolean(s->builtinAccessibilityElementIsFocused()));
  }, {"@", ":"});
  return true;
}

// Initialized before the AccessibilityElement registration below, since statics within one source
// file are set up in order. The root class and its queries are thus in place before that child
// names it as parent.
const bool kRootQueries = installRootQueries();

}  // namespace

PLAT_UI_REGISTER_CLASS(AccessibilityElement, "Responder");

Responder::~Responder() = default;

bool Responder::registerClass(const char* name, const char* parent) {
  (void)kRootQueries;
  return app::ClassRegistry::registerClass(name, parent);
}

// An empty value erases the key instead of storing it, so associatedValue() gives the same empty
// answer for a removed key as for one that was never set.
void Responder::setAssociatedValue(const std::string& key, AnyValue value) {
  if (value.empty())
    associated_.erase(key);
  else
    associated_[key] = std::move(value);
}

AnyValue Responder::associatedValue(const std::string& key) const {
  auto it = associated_.find(key);
  return it == associated_.end() ? AnyValue{} : it->second;
}

bool Responder::isAccessibilityElement() {
  AnyValue v = MethodTable::call(this, "isAccessibilityElement");
  return v.value && v.value->is(Kind::Boolean) && v.value->boolValue();
}
std::string Responder::accessibilityLabel() { return stringOf(MethodTable::call(this, "accessibilityLabel")); }
std::string Responder::accessibilityValue() { return stringOf(MethodTable::call(this, "accessibilityValue")); }
std::string Responder::accessibilityHint() { return stringOf(MethodTable::call(this, "accessibilityHint")); }

uint64_t Responder::accessibilityTraits() {
  AnyValue v = MethodTable::call(this, "accessibilityTraits");
  int64_t n = 0;
  if (v.value && v.value->is(Kind::Number)) v.value->numberAs(n);
  return uint64_t(n);
}

image::Rect Responder::accessibilityFrame() {
  AnyValue v = MethodTable::call(this, "accessibilityFrame");
  image::Rect r;
  // Only an array of exactly four elements is read; any other answer gives the default rectangle.
  if (v.value && v.value->is(Kind::Array) && v.value->elements().size() == 4) {
    double n[4] = {};
    for (size_t i = 0; i < 4; ++i) v.value->elements()[i]->numberAs(n[i]);
    r = image::makeRect(n[0], n[1], n[2], n[3]);
  }
  return r;
}

std::shared_ptr<Responder> Responder::accessibilityContainer() {
  // Responders come back in the object member, not in value, so an answer holding only plain data
  // yields no container.
  return MethodTable::call(this, "accessibilityContainer").object;
}

int64_t Responder::accessibilityElementCount() {
  AnyValue v = MethodTable::call(this, "accessibilityElementCount");
  int64_t n = 0;
  if (v.value && v.value->is(Kind::Number)) v.value->numberAs(n);
  return n;
}

std::shared_ptr<Responder> Responder::accessibilityElementAtIndex(int64_t index) {
  return MethodTable::call(this, "accessibilityElementAtIndex:", {AnyValue(Value::int64(index))}).object;
}

bool Responder::accessibilityElementIsFocused() {
  AnyValue v = MethodTable::call(this, "accessibilityElementIsFocused");
  return v.value && v.value->is(Kind::Boolean) && v.value->boolValue();
}

std::shared_ptr<Responder> Responder::builtinAccessibilityElementAtIndex(int64_t index) {
  // Without a list there is no element at any index. With three elements, indexes 0 to 2 are
  // answered and -1 or 3 gives null; the range is checked before the cast to an unsigned size.
  if (!axElements_ || index < 0 || index >= int64_t(axElements_->size())) return nullptr;
  return (*axElements_)[size_t(index)];
}

}  // namespace plat::ui
