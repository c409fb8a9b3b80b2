// plat::ui::Responder: the toolkit's object base: a class name in the one
// class registry, values attached by key, and the accessibility model.
//
// Accessibility: an object may be an element (read by the screen reader)
// with a label, value, hint, traits and a frame in screen points, or a
// container of elements (accessibilityElements), or neither; its container
// is the object it belongs to (a view's superview unless set). Each query
// (accessibilityLabel() ...) is an operation of the class's method table
// (MethodTable.h) registered on the root class "Responder" over the
// built-in answers below, so categories installed by name (the
// accessibility overrides) change what a class answers while a super call
// reaches the built-in one. Setters store answers that win over the
// built-in ones. Main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/Geometry.h"
#include "platform/ui/MethodTable.h"
#include "platform/value/Value.h"

namespace plat::ui {

// Declares a toolkit class's name; PLAT_UI_REGISTER_CLASS in its .cpp names its parent.
#define PLAT_UI_CLASS(Name)                                   \
 public:                                                      \
  static const char* staticClassName() { return #Name; }      \
  const char* className() const override { return #Name; }    \
                                                              \
 private:
#define PLAT_UI_REGISTER_CLASS(Name, Parent) \
  [[maybe_unused]] static const bool kUIClass##Name = ::plat::ui::Responder::registerClass(#Name, Parent)

// Accessibility traits (bits of a 64-bit mask).
namespace traits {
inline constexpr uint64_t kNone = 0;
inline constexpr uint64_t kButton = 1ull << 0;
inline constexpr uint64_t kLink = 1ull << 1;
inline constexpr uint64_t kImage = 1ull << 2;
inline constexpr uint64_t kSelected = 1ull << 3;
inline constexpr uint64_t kPlaysSound = 1ull << 4;
inline constexpr uint64_t kKeyboardKey = 1ull << 5;
inline constexpr uint64_t kStaticText = 1ull << 6;
inline constexpr uint64_t kSummaryElement = 1ull << 7;
inline constexpr uint64_t kNotEnabled = 1ull << 8;
inline constexpr uint64_t kUpdatesFrequently = 1ull << 9;
inline constexpr uint64_t kSearchField = 1ull << 10;
inline constexpr uint64_t kStartsMediaSession = 1ull << 11;
inline constexpr uint64_t kAdjustable = 1ull << 12;
inline constexpr uint64_t kAllowsDirectInteraction = 1ull << 13;
inline constexpr uint64_t kCausesPageTurn = 1ull << 14;
inline constexpr uint64_t kHeader = 1ull << 16;
// The names of the set bits ("button", "staticText", ..., "bit34" for others).
std::vector<std::string> names(uint64_t mask);
}  // namespace traits

// The element count of an object that keeps no list (the platform's not-found value).
inline constexpr int64_t kAccessibilityNotFound = INT64_MAX;

struct Press;
class FocusUpdateContext;
class FocusAnimationCoordinator;

class Responder : public std::enable_shared_from_this<Responder> {
 public:
  virtual ~Responder();
  virtual const char* className() const { return "Responder"; }
  static const char* staticClassName() { return "Responder"; }
  // Names a class with its parent in plat::app::ClassRegistry.
  static bool registerClass(const char* name, const char* parent);

  // The responder chain: a view's controller when it is one's view, else
  // its superview; a controller's view's superview; nothing after the window.
  virtual Responder* nextResponder() const { return nullptr; }
  // A press the focused view's chain is offered, first to last; true when
  // handled (the rest of the chain is not asked).
  virtual bool pressEnded(const Press&) { return false; }

  // Focus environments (FocusEngine.h): where focus goes inside this one,
  // first choice first; whether a focus move may leave or enter it; told
  // after focus moved within it.
  virtual std::vector<std::shared_ptr<Responder>> preferredFocusEnvironments() { return {}; }
  virtual bool shouldUpdateFocus(const FocusUpdateContext&) { return true; }
  virtual void didUpdateFocus(const FocusUpdateContext&, FocusAnimationCoordinator&) {}

  // Values attached by key (nullptr removes).
  void setAssociatedValue(const std::string& key, AnyValue value);
  AnyValue associatedValue(const std::string& key) const;

  // The queries, through the method table.
  bool isAccessibilityElement();
  std::string accessibilityLabel();
  std::string accessibilityValue();
  std::string accessibilityHint();
  uint64_t accessibilityTraits();
  image::Rect accessibilityFrame();
  std::shared_ptr<Responder> accessibilityContainer();
  int64_t accessibilityElementCount();
  std::shared_ptr<Responder> accessibilityElementAtIndex(int64_t index);
  // The element the screen reader's cursor is on (no screen reader here: false
  // until a focus engine sets it).
  bool accessibilityElementIsFocused();

  void setIsAccessibilityElement(std::optional<bool> element) { axElement_ = element; }
  void setAccessibilityLabel(std::optional<std::string> label) { axLabel_ = std::move(label); }
  void setAccessibilityValue(std::optional<std::string> value) { axValue_ = std::move(value); }
  void setAccessibilityHint(std::optional<std::string> hint) { axHint_ = std::move(hint); }
  void setAccessibilityTraits(std::optional<uint64_t> traits) { axTraits_ = traits; }
  void setAccessibilityFrame(std::optional<image::Rect> frame) { axFrame_ = frame; }
  void setAccessibilityContainer(const std::shared_ptr<Responder>& container) { axContainer_ = container; }
  void setAccessibilityElements(std::optional<std::vector<std::shared_ptr<Responder>>> elements) {
    axElements_ = std::move(elements);
  }
  void setAccessibilityFocused(bool focused) { axFocused_ = focused; }

  // The built-in answers the method table's root entries call.
  virtual bool builtinIsAccessibilityElement() { return axElement_.value_or(false); }
  virtual std::string builtinAccessibilityLabel() { return axLabel_.value_or(""); }
  virtual std::string builtinAccessibilityValue() { return axValue_.value_or(""); }
  virtual std::string builtinAccessibilityHint() { return axHint_.value_or(""); }
  virtual uint64_t builtinAccessibilityTraits() { return axTraits_.value_or(traits::kNone); }
  virtual image::Rect builtinAccessibilityFrame() { return axFrame_.value_or(image::Rect{}); }
  virtual std::shared_ptr<Responder> builtinAccessibilityContainer() { return axContainer_.lock(); }
  virtual int64_t builtinAccessibilityElementCount() {
    return axElements_ ? int64_t(axElements_->size()) : 0;
  }
  virtual std::shared_ptr<Responder> builtinAccessibilityElementAtIndex(int64_t index);
  virtual bool builtinAccessibilityElementIsFocused() { return axFocused_; }

 protected:
  std::optional<bool> axElement_;
  std::optional<std::string> axLabel_, axValue_, axHint_;
  std::optional<uint64_t> axTraits_;
  std::optional<image::Rect> axFrame_;
  std::weak_ptr<Responder> axContainer_;
  std::optional<std::vector<std::shared_ptr<Responder>>> axElements_;
  bool axFocused_ = false;

 private:
  std::map<std::string, AnyValue> associated_;
};

// An accessibility element that is not a view (a part of one).
class AccessibilityElement : public Responder {
  PLAT_UI_CLASS(AccessibilityElement)
 public:
  explicit AccessibilityElement(const std::shared_ptr<Responder>& container) {
    axContainer_ = container;
    axElement_ = true;
  }
};

}  // namespace plat::ui
