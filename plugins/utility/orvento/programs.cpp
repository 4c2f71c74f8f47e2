// The factory programs: a few starting points, each a whole setting of
// every parameter but Bypass (a program never switches the host's bypass).
#include <array>

#include "plugins/utility/orvento/processor.h"

namespace orvento {
namespace {

struct program {
  const char* name;
  double width;  // percent
  bool swap, mono;
};

constexpr std::array<program, 5> kPrograms = {{
    {"Default", 100, false, false},
    {"Mono", 100, false, true},
    {"Wide", 150, false, false},
    {"Narrow", 50, false, false},
    {"Swap", 100, true, false},
}};

}  // namespace

tessel::plugin::FactoryProgramList processor::FactoryPrograms() {
  tessel::plugin::FactoryProgramList list;
  list.ID = 0;
  list.Name = "Factory";
  list.ParameterID = kProgram;
  for (const program& p : kPrograms) list.Names.emplace_back(p.name);
  list.DefaultIndex = 0;
  return list;
}

// Runs on the audio thread while processing is on: it only stores values,
// and the audio routine ramps and crossfades to them from the sample of the
// selection on.
void processor::ApplyFactoryProgram(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= kPrograms.size()) return;
  const program& p = kPrograms[static_cast<size_t>(index)];
  params_.gain->SetPlain(0);
  params_.width->SetPlain(p.width);
  params_.balance->SetPlain(0);
  params_.invertL->SetPlain(0);
  params_.invertR->SetPlain(0);
  params_.swap->SetPlain(p.swap ? 1 : 0);
  params_.mono->SetPlain(p.mono ? 1 : 0);
}

}  // namespace orvento
