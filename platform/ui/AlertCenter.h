// plat::ui::AlertCenter: the application's in-app alerts, headless.
//
// An alert has a title, a message, actions (each with a title and a style),
// text fields (a placeholder and a secure flag) and a style: an alert (its
// buttons in a row) or an action sheet (a column of choices). present() keeps it until
// it is answered with one of its actions and the texts of its fields; the
// answer's handler then runs on the main queue, once. AlertPresenter draws
// them over the screen; the control socket also lists them (list(): id, title, message, style, actions, fields, never any field's text)
// and answers them (answer(id, action, texts)).
//
// Ids are small positive integers, unique in the process. Thread-safe: any
// thread may present, list and answer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/status/Status.h"
#include "platform/value/Value.h"

namespace plat::ui {

struct AlertAction {
  enum class Style { kDefault, kCancel, kDestructive };
  std::string title;
  Style style = Style::kDefault;
  bool checked = false;  // a check mark beside the title (a sheet's current choice)
};

struct AlertTextField {
  std::string placeholder;
  bool secure = false;
  // What the field holds when shown; an answer that brings no text for the
  // field answers with it.
  std::string text = {};
};

struct Alert {
  enum class Style { kAlert, kActionSheet };
  std::string title;
  std::string message;
  std::vector<AlertAction> actions;
  std::vector<AlertTextField> textFields;
  Style style = Style::kAlert;
};

class AlertCenter {
 public:
  // The chosen action's index and the fields' texts, in field order.
  using Handler = std::function<void(size_t action, const std::vector<std::string>& texts)>;

  static AlertCenter& shared();

  // The alert's id; an alert without actions gets one "OK" action.
  uint64_t present(Alert alert, Handler handler);
  // [{ "id", "title", "message", "style": "alert"|"actionSheet",
  //    "actions": [{ "title", "style" }], "fields": [{ "placeholder", "secure" }] }]
  // in the order presented.
  ValueRef list() const;
  // NotFound for an unknown or answered id; OutOfRange for an action or a
  // number of texts the alert does not have.
  Status answer(uint64_t id, size_t action, const std::vector<std::string>& texts = {});
  size_t pendingCount() const;

  // Told of each alert presented and each answered, on the calling thread,
  // outside the center's lock (AlertPresenter draws them).
  using Presented = std::function<void(uint64_t id, const Alert& alert)>;
  using Answered = std::function<void(uint64_t id)>;
  void setObserver(Presented presented, Answered answered);

 private:
  struct Pending {
    Alert alert;
    Handler handler;
  };
  mutable std::mutex mutex_;
  std::map<uint64_t, Pending> pending_;
  Presented presented_;
  Answered answered_;
  uint64_t nextId_ = 1;
};

}  // namespace plat::ui
