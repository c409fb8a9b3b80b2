// GXSqlite3StepWithTransaction: the one way the storage layer steps a
// statement.
//
// Steps `statement` once and returns the engine's result code (100 a row, 101
// done; a null handle gives the misuse code 21). The platform's keep-alive
// transaction around the step has no Linux counterpart (nothing suspends an
// idle daemon here), so nothing stands around the step. Any thread; the
// caller holds the file's mutex (through a statement wrapper).
//
//   while (GXSqlite3StepWithTransaction(s->get()) == 100) { read(s->get()); }
//
// Inline, as it is on every row's path; only the storage layer's own sources
// include it.
#pragma once

#include <sqlite3.h>

inline int GXSqlite3StepWithTransaction(sqlite3_stmt* statement) { return sqlite3_step(statement); }
