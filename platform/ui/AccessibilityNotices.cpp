/*
 * Turns each notice into a readable name and text and appends it to one process-wide list, which
 * recorded() exposes and clear() empties. Nothing here locks, so the calls have to stay on one
 * thread.
 */
#include "platform/ui/AccessibilityNotices.h"

#include "platform/json/Json.h"
#include "platform/ui/Responder.h"

namespace plat::ui {
namespace {
// Allocated at first use and never freed, so it stays usable while other statics are destroyed.
std::vector<AccessibilityNotices::Notice>& list() {
  static auto* l = new std::vector<AccessibilityNotices::Notice>;
  return *l;
}
}  // namespace

void AccessibilityNotices::post(int64_t number, const AnyValue& argument) {
  std::string name;
  switch (number) {
    case kScreenChanged: name = "screenChanged"; break;
    case kLayoutChanged: name = "layoutChanged"; break;
    case kAnnouncement: name = "announcement"; break;
    case kPageScrolled: name = "pageScrolled"; break;
    default: name = "notice" + std::to_string(number);
  }
  std::string text;
  // An object wins over a value. It gives its class name and, if it has one, its label in quotes,
  // as in: Button "Play". Strings go in as they are, other values as JSON, and null or no argument
  // leaves the text empty.
  if (argument.object) {
    text = argument.object->className();
    const std::string label = argument.object->accessibilityLabel();
    if (!label.empty()) text += " \"" + label + "\"";
  } else if (argument.value && argument.value->is(Kind::String)) {
    text = argument.value->str();
  } else if (argument.value && !argument.value->is(Kind::Null)) {
    json::write(*argument.value, text);
  }
  list().push_back({number, std::move(name), std::move(text)});
}

const std::vector<AccessibilityNotices::Notice>& AccessibilityNotices::recorded() { return list(); }
void AccessibilityNotices::clear() { list().clear(); }

}  // namespace plat::ui
