#include "podcasts/Source/Classes/Extensions/AlertViewBWAdditions.h"

#include <map>

#include "podcasts/Source/Classes/Utility/BWProgrammingError.h"

namespace {

// The blocks by alert; an alert answered or gone takes its entry with it.
std::map<const plat::ui::AlertView*, AlertViewBWAdditions::Handler>& handlers() {
  static auto& table = *new std::map<const plat::ui::AlertView*, AlertViewBWAdditions::Handler>();
  return table;
}

// What makes an alert "its own delegate": one shared delegate that hands
// the click to the alert's block.
class SelfDelegate : public plat::ui::AlertViewDelegate {
 public:
  void alertViewClickedButtonAtIndex(plat::ui::AlertView& alert, int64_t index) override {
    AlertViewBWAdditions::alertViewClickedButtonAtIndex(alert, index);
  }
};

SelfDelegate& selfDelegate() {
  static SelfDelegate& d = *new SelfDelegate();
  return d;
}

}  // namespace

void AlertViewBWAdditions::setHandler(plat::ui::AlertView& alert, Handler handler) {
  if (handler)
    handlers()[&alert] = std::move(handler);
  else
    handlers().erase(&alert);
}

AlertViewBWAdditions::Handler AlertViewBWAdditions::handler(const plat::ui::AlertView& alert) {
  auto it = handlers().find(&alert);
  return it == handlers().end() ? Handler() : it->second;
}

void AlertViewBWAdditions::showWithCompletionHandler(plat::ui::AlertView& alert, Handler handler) {
  if (alert.delegate()) BW_RAISE("BWAlertViewDelegateExists", "Don't use show with completion handler and a delegate");
  setHandler(alert, std::move(handler));
  alert.setDelegate(&selfDelegate());
  alert.show();
}

void AlertViewBWAdditions::alertViewClickedButtonAtIndex(plat::ui::AlertView& alert, int64_t index) {
  auto it = handlers().find(&alert);
  if (it == handlers().end()) return;
  Handler block = std::move(it->second);
  handlers().erase(it);
  if (block) block(index);
}
