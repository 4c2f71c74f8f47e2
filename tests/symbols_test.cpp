// The bundle lives inside other people's processes: it exports exactly its
// C entry points, binds its own references locally and needs nothing beyond
// what every Linux desktop has: the C library, libm, libxcb for its editor
// window and libpng16 for its artwork.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

const std::string kLibrary = std::string(TESSEL_LUMAVOX_BUNDLE) + "/Contents/x86_64-linux/Lumavox.so";

TEST(Bundle, ExportsExactlyTheEntryPoints) {
  const std::set<std::string> want = {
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
  // Defined dynamic symbols: name, type and binding.
  std::istringstream syms(run("nm -D --defined-only '" + kLibrary + "'"));
  std::set<std::string> got;
  std::string address, type, name;
  while (syms >> address >> type >> name) {
    got.insert(name);
    EXPECT_EQ(type, "T") << name << " is exported but is not a global function";
  }
  EXPECT_EQ(got, want);
}

TEST(Bundle, BindsLocallyAndNeedsOnlyWhatEveryDesktopHas) {
  std::string dynamic = run("readelf -d '" + kLibrary + "'");
  ASSERT_FALSE(dynamic.empty());
  EXPECT_NE(dynamic.find("SYMBOLIC"), std::string::npos) << dynamic;
  std::set<std::string> needed;
  std::istringstream in(dynamic);
  for (std::string line; std::getline(in, line);) {
    if (line.find("(NEEDED)") == std::string::npos) continue;
    size_t a = line.find('['), b = line.find(']');
    needed.insert(line.substr(a + 1, b - a - 1));
  }
  const std::set<std::string> want = {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2", "libxcb.so.1",
                                      "libpng16.so.16"};
#ifdef TESSEL_SANITIZED
  // Sanitizer builds link differently (their runtimes, and libpng's own
  // libz kept): every library must still be one of these.
  std::set<std::string> allowed = want;
  allowed.insert({"libasan.so.8", "libubsan.so.1", "libtsan.so.2", "libz.so.1"});
  for (const std::string& lib : needed) EXPECT_TRUE(allowed.count(lib)) << "needs " << lib;
  EXPECT_TRUE(needed.count("libxcb.so.1") && needed.count("libpng16.so.16"));
#else
  EXPECT_EQ(needed, want);
#endif
}

// A product that draws with the vector layer needs Cairo and FreeType
// besides, linked dynamically, and nothing else new.
TEST(Bundle, ADrawingBundleNeedsCairoAndFreeTypeBesides) {
  const std::string library = std::string(TESSEL_DRAW_PROBE_BUNDLE) + "/Contents/x86_64-linux/TesselDrawProbe.so";
  std::string dynamic = run("readelf -d '" + library + "'");
  ASSERT_FALSE(dynamic.empty());
  std::set<std::string> needed;
  std::istringstream in(dynamic);
  for (std::string line; std::getline(in, line);) {
    if (line.find("(NEEDED)") == std::string::npos) continue;
    size_t a = line.find('['), b = line.find(']');
    needed.insert(line.substr(a + 1, b - a - 1));
  }
  // Lumavox's set (libpng16 only when PNG artwork is decoded) and the two.
  std::set<std::string> allowed = {"libc.so.6",      "libm.so.6",     "ld-linux-x86-64.so.2", "libxcb.so.1",
                                   "libpng16.so.16", "libcairo.so.2", "libfreetype.so.6"};
#ifdef TESSEL_SANITIZED
  allowed.insert({"libasan.so.8", "libubsan.so.1", "libtsan.so.2", "libz.so.1"});
#endif
  for (const std::string& lib : needed) EXPECT_TRUE(allowed.count(lib)) << "needs " << lib;
  EXPECT_TRUE(needed.count("libcairo.so.2") && needed.count("libfreetype.so.6") && needed.count("libxcb.so.1"));
  EXPECT_NE(dynamic.find("SYMBOLIC"), std::string::npos) << dynamic;
}

}  // namespace
