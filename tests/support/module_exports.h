#pragma once

// The names every module built on the framework exports (the linker
// version script tessel/bridge/exports.map), and the readers of a module's
// dynamic section that the bundle checks share.

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tessel::testing {

inline const std::set<std::string> kModuleExports = {
    "ModuleEntry", "ModuleExit", "GetPluginFactory", "tesselModuleEntry", "tesselModuleExit",
    "tesselGetPluginFactory", "FwGetFactoryInfo", "FwCountClasses", "FwGetClassInfo", "FwCreateInstance",
    "FwReleaseComponent", "FwComponentInitialize", "FwComponentTerminate", "FwComponentSetIoMode",
    "FwComponentGetBusCount", "FwComponentGetBusInfo", "FwComponentActivateBus", "FwComponentSetActive",
    "FwComponentSetState", "FwComponentGetState", "FwAudioSetBusArrangements", "FwAudioGetBusArrangement",
    "FwAudioCanProcessSampleSize", "FwAudioGetLatencySamples", "FwAudioSetupProcessing", "FwAudioSetProcessing",
    "FwAudioProcess", "FwAudioGetTailSamples", "FwEditControllerSetComponentState", "FwEditControllerSetState",
    "FwEditControllerGetState", "FwEditControllerGetParameterCount", "FwEditControllerGetParameterInfo",
    "FwEditControllerGetParamStringByValue", "FwEditControllerGetParamValueByString",
    "FwEditControllerNormalizedParamToPlain", "FwEditControllerPlainParamToNormalized",
    "FwEditControllerGetParamNormalized", "FwEditControllerSetParamNormalized",
    "FwEditControllerSetComponentHandler", "FwHasMIDIControllerMapping", "FwGetMIDIControllerAssignment",
    "FwFactoryProgramListCount", "FwFactoryProgramListInfo", "FwFactoryProgramName", "FwEditControllerCreateView",
    "FwPlugViewDestroy", "FwPlugViewSupportsPlatform", "FwPlugViewAttach", "FwPlugViewRemove", "FwPlugViewGetSize",
    "FwPlugViewResize", "FwPlugViewCanResize", "FwPlugViewConstrainSize", "FwPlugViewWheel", "FwPlugViewKey",
    "FwPlugViewFocus", "FwPlugViewScale", "FwPlugViewTimerTick", "memStreamNew",
    "memStreamRelease", "memStreamWrite",
};

// What a command prints on its standard output.
inline std::string RunCommand(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

struct DynamicSymbol {
  std::string name;
  std::string type;  // nm's letter: T for a global function
};

// The defined dynamic symbols of a shared library.
inline std::vector<DynamicSymbol> DefinedDynamicSymbols(const std::string& library) {
  std::istringstream syms(RunCommand("nm -D --defined-only '" + library + "'"));
  std::vector<DynamicSymbol> got;
  std::string address, type, name;
  while (syms >> address >> type >> name) got.push_back({name, type});
  return got;
}

// The libraries a shared library needs (its NEEDED entries), and whether it
// binds its own references locally.
struct DynamicSection {
  std::set<std::string> needed;
  bool symbolic = false;
  bool read = false;
};

inline DynamicSection ReadDynamicSection(const std::string& library) {
  DynamicSection d;
  std::string dynamic = RunCommand("readelf -d '" + library + "'");
  d.read = !dynamic.empty();
  d.symbolic = dynamic.find("SYMBOLIC") != std::string::npos;
  std::istringstream in(dynamic);
  for (std::string line; std::getline(in, line);) {
    if (line.find("(NEEDED)") == std::string::npos) continue;
    size_t a = line.find('['), b = line.find(']');
    if (a != std::string::npos && b != std::string::npos && b > a) d.needed.insert(line.substr(a + 1, b - a - 1));
  }
  return d;
}

}  // namespace tessel::testing
