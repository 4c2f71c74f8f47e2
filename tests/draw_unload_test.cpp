// A drawing module unloaded while the host keeps Cairo: Cairo holds on to
// recently used fonts after their last user lets go and frees them later,
// when it needs the room. A host that draws its own interface with Cairo
// (Ardour does) may do that after the plug-in's module is gone, so nothing
// Cairo then calls or reads may be the module's. This test is such a host:
// it links Cairo itself, opens the drawing probe's editor (text drawn with
// the compiled-in faces), unloads the module and then makes Cairo free
// every font it kept.
#include <gtest/gtest.h>

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <dlfcn.h>

#include <chrono>
#include <memory>
#include <string>

#include "tessel/ui/draw/fonts.h"
#include "tests/support/bundles.h"
#include "tests/support/xserver.h"
#include "tools/hostlib/host_window.h"
#include "tools/hostlib/plug_frame.h"
#include "tools/hostlib/run_loop.h"

namespace tessel {
namespace {

using namespace vst3;
using std::chrono::milliseconds;

// Paints text through the probe's editor for a few ticks, then takes
// everything down and unloads the module.
void openDrawCloseAndUnload(std::string& library) {
  auto module = host::Module::Load(TESSEL_DRAW_PROBE_BUNDLE);
  ASSERT_TRUE(module) << module.error().Message();
  library = (*module)->LibraryPath();
  auto made = testing::Create(*module, {}, false);
  IEditController* ec = made.instance->Controller();
  auto w = host::HostWindow::Open("TesselDrawProbe", 480, 240, true);
  ASSERT_TRUE(w) << w.error().Message();
  (*w)->Map();
  auto loop = host::MakeRef<host::RunLoop>();
  auto frame = host::MakeRef<host::PlugFrame>(loop);
  const int watch = loop->AddWatch((*w)->Fd(), [&] { (*w)->Dispatch(); });
  IPlugView* view = ec->lpVtbl->createView(ec, "editor");
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->lpVtbl->setFrame(view, frame->Iface()), kResultOk);
  ASSERT_EQ(view->lpVtbl->attached(view, reinterpret_cast<void*>(uintptr_t{(*w)->Id()}), "X11EmbedWindowID"),
            kResultOk);
  ASSERT_TRUE(loop->RunUntil([&] { return (*w)->HasMappedChild(); }, milliseconds(5000)));
  const uint64_t until = loop->TimerTicks() + 4;
  loop->RunUntil([&] { return loop->TimerTicks() >= until; }, milliseconds(2000));
  view->lpVtbl->removed(view);
  view->lpVtbl->setFrame(view, nullptr);
  view->lpVtbl->release(view);
  loop->RemoveWatch(watch);
  made.instance.reset();
}

TEST(DrawUnload, CairoFreesTheModulesFontsAfterItIsGone) {
  testing::UseTestDisplay();
  std::string library;
  openDrawCloseAndUnload(library);
  ASSERT_FALSE(library.empty());
  ASSERT_EQ(dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module is still loaded";

  // Cairo keeps a few hundred released fonts; a thousand new ones, of a
  // face of the test's own, push out every font the module left, and with
  // them its faces.
  const std::span<const unsigned char> bytes = draw::fonts::dejaVuSans();
  FT_Library lib;
  FT_Face ft;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  ASSERT_EQ(FT_New_Memory_Face(lib, bytes.data(), FT_Long(bytes.size()), 0, &ft), 0);
  cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft, 0);
  cairo_font_options_t* o = cairo_font_options_create();
  for (int i = 0; i < 1000; ++i) {
    cairo_matrix_t fm, ctm;
    cairo_matrix_init_scale(&fm, 5 + i * 0.25, 5 + i * 0.25);
    cairo_matrix_init_identity(&ctm);
    cairo_scaled_font_t* sf = cairo_scaled_font_create(face, &fm, &ctm, o);
    EXPECT_EQ(cairo_scaled_font_status(sf), CAIRO_STATUS_SUCCESS);
    cairo_scaled_font_destroy(sf);
  }
  cairo_font_options_destroy(o);
  cairo_font_face_destroy(face);
  // Still here: nothing of the unloaded module was called.
}

}  // namespace
}  // namespace tessel
