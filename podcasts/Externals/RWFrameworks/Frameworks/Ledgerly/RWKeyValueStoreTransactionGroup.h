// RWKeyValueStoreTransactionGroup: transactions that run one after another;
// the owner calls scheduleNextTransactionInController() after the previous
// one has ended until it answers false. The base schedules nothing.
#pragma once

class RWKeyValueStoreController;

class RWKeyValueStoreTransactionGroup {
 public:
  virtual ~RWKeyValueStoreTransactionGroup() = default;
  virtual bool scheduleNextTransactionInController(RWKeyValueStoreController&) { return false; }
};
