// BWJSVendoraStore: the script object "vdms": vdms.playMedia(request,
// callback) plays store items (BWJSPlayabckRequest) as a store queue with
// the store play reason (6), interactively, and calls the callback back
// with one argument, whether playback started, or with none when nothing
// was played: no request, no playable item, or a restricted first item (then
// the restricted alert shows and nothing plays, whatever follows it).
//
// Threads: playMedia runs where the script calls it (the script heap's
// queue): it reads the request there and posts the rest to the main queue,
// never waiting for it. The callback is told on the main queue; its
// script form is called through the heap's asynchronous evaluation.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/markup/StoreScriptObject.h"
#include "platform/value/Value.h"

class BWJSPlayabckRequest;

class BWJSVendoraStore : public plat::markup::StoreScriptObject {
 public:
  using Arguments = std::vector<plat::ValueRef>;
  // The script callback's native form, told its arguments; empty when the
  // script gave none.
  using Callback = std::function<void(const Arguments&)>;

  explicit BWJSVendoraStore(const std::shared_ptr<plat::markup::AppContext>& context)
      : StoreScriptObject(context) {}

  // vdms.playMedia(request, callback), on the heap's queue.
  void playMedia(const plat::ValueRef& request, const std::shared_ptr<plat::markup::ManagedValue>& callback) override;
  // The script function as a native completion: each call asks the heap to
  // call the function, later, with the arguments; none: does nothing.
  static Callback _blockForJSCallback(const std::shared_ptr<plat::markup::ManagedValue>& function);

  // The same with a native callback (any thread).
  static void play(const plat::ValueRef& request, Callback callback);
  // The main queue's part.
  static void playRequest(const BWJSPlayabckRequest& request, const Callback& callback);
};
