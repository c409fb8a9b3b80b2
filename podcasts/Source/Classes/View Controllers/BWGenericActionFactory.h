// BWGenericActionFactory: the base of the action factories, which have class
// methods only. Every builder answers a new action on each call.
#pragma once

class BWGenericActionFactory {
 public:
  BWGenericActionFactory() = delete;
};
