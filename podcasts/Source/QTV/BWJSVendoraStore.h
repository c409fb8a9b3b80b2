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
#include <vector>

#include "platform/value/Value.h"

class BWJSPlayabckRequest;

class BWJSVendoraStore {
 public:
  using Arguments = std::vector<plat::ValueRef>;
  // The script callback's native form, told its arguments; empty when the
  // script gave none.
  using Callback = std::function<void(const Arguments&)>;

  static void playMedia(const plat::ValueRef& request, Callback callback);
  // The main queue's part.
  static void playRequest(const BWJSPlayabckRequest& request, const Callback& callback);
};
