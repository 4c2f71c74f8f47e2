// The bundle lives inside other people's processes: it exports exactly its
// C entry points, binds its own references locally and needs nothing beyond
// what every Linux desktop has: the C library, libm, libxcb for its editor
// window and libpng16 for its artwork.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/module_exports.h"

namespace {

using namespace tessel::testing;

const std::string kLibrary = std::string(TESSEL_LUMAVOX_BUNDLE) + "/Contents/x86_64-linux/Lumavox.so";

TEST(Bundle, ExportsExactlyTheEntryPoints) {
  std::set<std::string> got;
  for (const DynamicSymbol& s : DefinedDynamicSymbols(kLibrary)) {
    got.insert(s.name);
    EXPECT_EQ(s.type, "T") << s.name << " is exported but is not a global function";
  }
  EXPECT_EQ(got, kModuleExports);
}

TEST(Bundle, BindsLocallyAndNeedsOnlyWhatEveryDesktopHas) {
  const DynamicSection dynamic = ReadDynamicSection(kLibrary);
  ASSERT_TRUE(dynamic.read);
  EXPECT_TRUE(dynamic.symbolic);
  const std::set<std::string>& needed = dynamic.needed;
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
// Bundles that draw with the vector layer: the drawing probe, and Orvento,
// whose editor is made of the controls.
TEST(Bundle, ADrawingBundleNeedsCairoAndFreeTypeBesides) {
  const std::string libraries[] = {
      std::string(TESSEL_DRAW_PROBE_BUNDLE) + "/Contents/x86_64-linux/TesselDrawProbe.so",
      std::string(TESSEL_ORVENTO_BUNDLE) + "/Contents/x86_64-linux/Orvento.so",
  };
  for (const std::string& library : libraries) {
    SCOPED_TRACE(library);
    const DynamicSection dynamic = ReadDynamicSection(library);
    ASSERT_TRUE(dynamic.read);
    EXPECT_TRUE(dynamic.symbolic);
    // Lumavox's set (libpng16 only when PNG artwork is decoded) and the two.
    std::set<std::string> allowed = {"libc.so.6",      "libm.so.6",     "ld-linux-x86-64.so.2", "libxcb.so.1",
                                     "libpng16.so.16", "libcairo.so.2", "libfreetype.so.6"};
#ifdef TESSEL_SANITIZED
    allowed.insert({"libasan.so.8", "libubsan.so.1", "libtsan.so.2", "libz.so.1"});
#endif
    const std::set<std::string>& needed = dynamic.needed;
    for (const std::string& lib : needed) EXPECT_TRUE(allowed.count(lib)) << "needs " << lib;
    EXPECT_TRUE(needed.count("libcairo.so.2") && needed.count("libfreetype.so.6") && needed.count("libxcb.so.1"));
  }
}

}  // namespace
