// The table of fuzz targets a folder's replay program holds: each target's
// name (its file's, Name_fuzz) and its entry, ended by a row of nulls. The
// build writes the table; fuzz_replay_main.cpp replays one target by name.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gx {

struct FuzzTarget {
  const char* name;
  int (*run)(const uint8_t* data, size_t size);
};

extern const FuzzTarget kFuzzTargets[];

}  // namespace gx
