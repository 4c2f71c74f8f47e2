#pragma once

#include <cstdint>

namespace tessel::probe {

// The factory program list the next programs-probe instance offers.
struct ProgramsConfig {
  int32_t id;
  char name[64];
  uint32_t parameterID;
  int32_t count;
  char names[8][32];
  int32_t defaultIndex;
};

using NextProgramsFn = void (*)(const ProgramsConfig* config);  // null: the default list
inline constexpr const char* kNextProgramsSymbol = "tesselProbeNextPrograms";

}  // namespace tessel::probe
