// Black-box test of a bundle that draws, under the private X server:
// `tessel-host editor` opens the drawing probe's editor at scale 1 and 2,
// and the screenshot is, byte for byte, the scene the test draws itself
// with the same layer at that scale (nothing playing: the meters at rest).
// The module's text comes from its own compiled-in fonts, the test's from
// its own: the same pixels show that no font of the machine is used.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tessel/ui/image/png.h"
#include "tests/host_editor_run.h"
#include "tests/support/draw_scene.h"
#include "tests/support/xserver.h"

namespace tessel::testing {
namespace {

TEST(HostEditorDraw, TheScreenshotIsTheSceneAtEachScale) {
  const char* dir = std::getenv("TMPDIR");
  const std::string png = std::string(dir && *dir ? dir : "/tmp") + "/tessel_host_editor_draw.png";
  auto regular = draw::Font::Builtin(), bold = draw::Font::Builtin(draw::Weight::Bold);
  ASSERT_TRUE(regular.has_value() && bold.has_value());
  for (int scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    std::remove(png.c_str());
    HostRun r = RunHost({"editor", TESSEL_DRAW_PROBE_BUNDLE, "--scale", std::to_string(scale), "--screenshot", png},
                        TestDisplay("TESSEL_TEST_DISPLAY"));
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream f(png, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto shot = image::DecodePNG(bytes);
    ASSERT_TRUE(shot.has_value()) << shot.error().Message();

    image::RGBA want(drawSceneWidth * scale, drawSceneHeight * scale);
    draw::Canvas c(want, scale, scale);
    PaintDrawScene(c, {*regular, *bold}, 0);
    ASSERT_EQ(shot->Width(), want.Width());
    ASSERT_EQ(shot->Height(), want.Height());
    int differ = 0;
    for (int y = 0; y < want.Height(); ++y) {
      for (int x = 0; x < want.Width(); ++x) {
        const image::Color a = shot->At(x, y), b = want.At(x, y);
        differ += a.R != b.R || a.G != b.G || a.B != b.B;
      }
    }
    EXPECT_EQ(differ, 0);
    std::remove(png.c_str());
  }
}

}  // namespace
}  // namespace tessel::testing
