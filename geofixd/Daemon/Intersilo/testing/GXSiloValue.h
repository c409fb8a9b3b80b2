// valueInSilo: what a block answers when run in a silo, for tests that read
// objects whose every operation asserts that it runs in its own silo.
//
//   const std::string who = valueInSilo(*session->getSilo(), [&] { return session->getClientName().description(); });
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/CSI/Mutex.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"

template <class F>
std::invoke_result_t<F&> valueInSilo(GXSilo& silo, F&& block) {
  using Value = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<Value>) {
    silo.sync([&] { block(); });
  } else {
    std::optional<Value> value;
    silo.sync([&] { value.emplace(block()); });
    return std::move(*value);
  }
}

// The same under `mutex` (a silo-bound lock), taken in the silo.
template <class F>
std::invoke_result_t<F&> valueInSiloLocked(GXSilo& silo, Mutex& mutex, F&& block) {
  return valueInSilo(silo, [&]() -> std::invoke_result_t<F&> {
    GXMutexGuard guard(mutex);
    return block();
  });
}
