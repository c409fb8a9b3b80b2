/*
 * Links AlertCenter's observer to the screen: both callbacks only queue work, and show() and
 * hide() then run on the main queue.
 */
#include "platform/ui/AlertPresenter.h"

#include <map>
#include <memory>

#include "platform/dispatch/SerialQueue.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Screen.h"

namespace plat::ui {

namespace {

// Main queue only.
std::map<uint64_t, std::weak_ptr<AlertController>>& shown() {
  // Allocated once and never freed, so no destructor runs on it at exit.
  static auto& table = *new std::map<uint64_t, std::weak_ptr<AlertController>>();
  return table;
}

void show(uint64_t id, const Alert& alert) {
  auto top = Screen::main().window()->topViewController();
  if (!top) return;
  auto controller = std::make_shared<AlertController>(id, alert);
  // A weak reference, so the table does not keep a dismissed controller alive.
  shown()[id] = controller;
  top->present(controller, false);
}

void hide(uint64_t id) {
  auto it = shown().find(id);
  // An alert that found no top controller was never entered, so there is nothing to dismiss.
  if (it == shown().end()) return;
  auto controller = it->second.lock();
  shown().erase(it);
  if (controller && controller->presentingViewController()) controller->dismiss(false);
}

}  // namespace

void AlertPresenter::install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  AlertCenter::shared().setObserver(
      [](uint64_t id, const Alert& alert) { SerialQueue::main()->async([id, alert] { show(id, alert); }); },
      [](uint64_t id) { SerialQueue::main()->async([id] { hide(id); }); });
}

}  // namespace plat::ui
