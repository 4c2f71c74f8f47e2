// The X11 window against a real server: opening, what the child looks like
// to the host, presenting and reading pixels back, exposure, resizing,
// pumping, closing, several windows, and a server that dies or stops.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cerrno>
#include <random>

#include "tessel/ui/native/x11_test_host.h"

namespace tessel::native {
namespace {

using testing::DisplayScope;
using testing::Editor;
using testing::eventually;
using testing::Host;
using testing::PrivateXvfb;
using testing::WindowSpec;

class X11Window : public ::testing::Test {
 protected:
  void SetUp() override {
    display = tessel::testing::UseTestDisplay();
    host = std::make_unique<Host>(display);
  }

  std::string display;
  std::unique_ptr<Host> host;
};

image::RGBA pattern(int32_t w, int32_t h, uint32_t seed = 1) {
  image::RGBA img(w, h);
  std::mt19937 rng(seed);
  for (uint8_t& b : img.Pix()) b = static_cast<uint8_t>(rng());
  return img;
}

// The pixels of a depth-24 window as 0xRRGGBB, from the server's bytes.
std::vector<uint32_t> rgb24(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> px(bytes.size() / 4);
  for (size_t i = 0; i < px.size(); ++i) {
    px[i] = uint32_t{bytes[4 * i]} | uint32_t{bytes[4 * i + 1]} << 8 | uint32_t{bytes[4 * i + 2]} << 16;
  }
  return px;
}

// What a w × h window should show for img, sampled by nearest neighbour.
std::vector<uint32_t> expected24(const image::RGBA& img, int32_t w, int32_t h) {
  std::vector<uint32_t> px;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const image::Color c = img.At(x * img.Width() / w, y * img.Height() / h);
      px.push_back(uint32_t{c.R} << 16 | uint32_t{c.G} << 8 | c.B);
    }
  }
  return px;
}

// Pumps until nothing more arrives (the Expose and MapNotify of mapping),
// then forgets what arrived.
void settle(Editor& ed) {
  for (int i = 0; i < 50 && ed.win->Pump(256) > 0; ++i) {
  }
  ed.events.clear();
}

TEST_F(X11Window, OpeningRefusesBadArgumentsBeforeAnyConnection) {
  // With a display that does not exist, any connection attempt would fail
  // with a connection error instead.
  DisplayScope nowhere(":4242");
  const uint32_t parent = host->Make({});
  const struct {
    const char* platform;
    uintptr_t parent;
    int32_t w, h;
    const char* message;
  } cases[] = {
      {"X11EmbedWindowID", 0, 368, 150, "native: invalid parent or size"},
      {"X11EmbedWindowID", parent, 0, 150, "native: invalid parent or size"},
      {"X11EmbedWindowID", parent, 368, -1, "native: invalid parent or size"},
      {"", parent, 368, 150, "native: unsupported"},
      {"HWND", parent, 368, 150, "native: unsupported"},
  };
  for (const auto& c : cases) {
    Options o;
    o.Size = {c.w, c.h};
    auto r = Open(c.platform, c.parent, o);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().Message(), c.message);
  }
  EXPECT_TRUE(Open("", parent, Options{{368, 150}, "", 0, nullptr}).error().Is(ErrUnsupported));
  // The same request with a good platform does try to connect.
  auto r = Open(PlatformX11, parent, Options{{368, 150}, "", 0, nullptr});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("native: cannot connect to X server \":4242\"", 0), 0u) << r.error().Message();
}

TEST_F(X11Window, OpeningFailsForParentsItCannotUse) {
  const uint32_t gone = host->Make({});
  host->Destroy(gone);
  const uint32_t inputOnly = host->Make({.inputOnly = true});
  // Xvfb offers a DirectColor visual at depth 24 beside its TrueColor ones.
  uint32_t directColor = 0;
  for (auto di = xcb_screen_allowed_depths_iterator(host->screen); di.rem > 0; xcb_depth_next(&di)) {
    if (di.data->depth != host->screen->root_depth) continue;
    for (auto vi = xcb_depth_visuals_iterator(di.data); vi.rem > 0; xcb_visualtype_next(&vi)) {
      if (vi.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR) directColor = vi.data->visual_id;
    }
  }
  ASSERT_NE(directColor, 0u) << "the test server has no DirectColor visual";
  const uint32_t direct = host->Make({.visual = directColor});

  const struct {
    uintptr_t parent;
    const char* message;
  } cases[] = {
      {gone, "native: parent window is gone"},
      {uintptr_t{1} << 40, "native: parent window is gone"},
      {inputOnly, "native: X11 parent is not an InputOutput window"},
      {direct, "native: X11 visual is not TrueColor"},
  };
  for (const auto& c : cases) {
    auto r = Open(PlatformX11, c.parent, Options{{368, 150}, "x", InputKeyboard, nullptr});
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().Message(), c.message);
  }
  EXPECT_TRUE(Open(PlatformX11, gone, Options{{368, 150}, "", 0, nullptr}).error().Is(ErrParentGone));
  // Nothing was left behind inside the parents.
  EXPECT_EQ(host->ChildOf(direct), 0u);
}

TEST_F(X11Window, TheChildIsWhatAnEmbeddingHostExpects) {
  const uint32_t parent = host->Make({});
  const struct {
    InputMask input;
    std::string title;
    uint32_t mask;
  } cases[] = {{InputKeyboard, "Lumavox", 0x22A07F}, {0, "", 0x22A00C}};
  for (const auto& c : cases) {
    auto ed = Editor::Open(parent, c.input, 368, 150, c.title);
    // A round trip on the window's own connection: its MapWindow is done.
    ASSERT_TRUE(ed->win->Alive());
    const uint32_t child = host->ChildOf(parent);
    ASSERT_EQ(child, ed->Id());

    auto geom = host->reply(xcb_get_geometry_reply(host->c, xcb_get_geometry(host->c, child), nullptr));
    ASSERT_TRUE(geom);
    EXPECT_EQ(geom->x, 0);
    EXPECT_EQ(geom->y, 0);
    EXPECT_EQ(geom->width, 368);
    EXPECT_EQ(geom->height, 150);
    EXPECT_EQ(geom->border_width, 0);
    EXPECT_EQ(geom->depth, host->screen->root_depth);
    auto attrs = host->reply(
        xcb_get_window_attributes_reply(host->c, xcb_get_window_attributes(host->c, child), nullptr));
    ASSERT_TRUE(attrs);
    EXPECT_EQ(attrs->_class, XCB_WINDOW_CLASS_INPUT_OUTPUT);
    EXPECT_EQ(attrs->visual, host->screen->root_visual);
    EXPECT_EQ(attrs->all_event_masks, c.mask);
    EXPECT_EQ(attrs->map_state, XCB_MAP_STATE_VIEWABLE);

    const xcb_atom_t info = host->Atom("_XEMBED_INFO");
    auto prop = host->reply(xcb_get_property_reply(
        host->c, xcb_get_property(host->c, 0, child, info, XCB_GET_PROPERTY_TYPE_ANY, 0, 16), nullptr));
    ASSERT_TRUE(prop);
    EXPECT_EQ(prop->type, info);
    EXPECT_EQ(prop->format, 32);
    ASSERT_EQ(xcb_get_property_value_length(prop.get()), 8);
    const auto* words = static_cast<const uint32_t*>(xcb_get_property_value(prop.get()));
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 1u);

    auto name = host->reply(xcb_get_property_reply(
        host->c, xcb_get_property(host->c, 0, child, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr));
    ASSERT_TRUE(name);
    if (c.title.empty()) {
      EXPECT_EQ(name->type, XCB_ATOM_NONE);
    } else {
      EXPECT_EQ(name->type, XCB_ATOM_STRING);
      EXPECT_EQ(std::string(static_cast<const char*>(xcb_get_property_value(name.get())),
                            size_t(xcb_get_property_value_length(name.get()))),
                c.title);
    }
    EXPECT_TRUE(ed->win->Alive());
    EXPECT_EQ(ed->win->Size(), (Size{368, 150}));
    EXPECT_EQ(ed->win->BackingSize(), (Size{368, 150}));
    EXPECT_EQ(ed->win->BackingScale(), 1.0);
  }
}

TEST_F(X11Window, LoadsTheServersKeyboardMapping) {
  const uint32_t parent = host->Make({});
  auto ed = Editor::Open(parent);
  const x11Keymap& k = ed->x->d->keymap;
  const xcb_setup_t* s = xcb_get_setup(host->c);
  auto map = host->reply(xcb_get_keyboard_mapping_reply(
      host->c, xcb_get_keyboard_mapping(host->c, s->min_keycode, uint8_t(s->max_keycode - s->min_keycode + 1)),
      nullptr));
  ASSERT_TRUE(map);
  EXPECT_EQ(k.minKeycode, s->min_keycode);
  EXPECT_EQ(k.perCode, map->keysyms_per_keycode);
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
  EXPECT_EQ(k.syms, std::vector<uint32_t>(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map.get())));
  // Xvfb's default map: Caps_Lock on Lock, Num_Lock on Mod2.
  EXPECT_TRUE(k.lockIsCaps);
  EXPECT_EQ(k.numLock, 0x10);
  const uint8_t a = host->Keycode('a');
  ASSERT_NE(a, 0);
  EXPECT_EQ(k.lookup(a, xShiftMask), uint32_t('A'));
}

TEST_F(X11Window, PresentedFramesReachTheServerAtTheWindowsSize) {
  const uint32_t parent = host->Make({});
  auto ed = Editor::Open(parent);
  settle(*ed);
  const image::RGBA same = pattern(368, 150, 1), half = pattern(184, 75, 2), odd = pattern(500, 97, 3);
  for (const image::RGBA* img : {&same, &half, &odd}) {
    ed->win->Present(*img);
    ed->win->Pump(0);  // the round trip: the server has drawn the frame
    EXPECT_EQ(rgb24(host->Image(ed->Id(), 368, 150)), expected24(*img, 368, 150)) << img->Width();
  }
  EXPECT_TRUE(ed->x->frameOK);
  EXPECT_EQ(ed->x->frame.size(), size_t{368 * 150 * 4});
}

// The depth-16 server takes the general conversion path; its own idea of
// each colour (AllocColor) must agree with what was presented within one
// step of each channel, and exactly for full and empty channels.
TEST_F(X11Window, AtDepth16TheServerSeesThePresentedColours) {
  tessel::testing::UseTestDisplay("TESSEL_TEST_DISPLAY16");
  Host h16(tessel::testing::TestDisplay("TESSEL_TEST_DISPLAY16"));
  ASSERT_EQ(h16.screen->root_depth, 16);
  const uint32_t parent = h16.Make({});
  auto ed = Editor::Open(parent, 0, 64, 16);
  EXPECT_FALSE(ed->x->d->visual.Fast());
  EXPECT_EQ(ed->x->d->visual.BitsPerPixel, 16);
  settle(*ed);

  image::RGBA img(64, 16);
  const uint8_t levels[] = {0, 1, 37, 128, 200, 250, 254, 255};
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 64; ++x) {
      img.Set(x, y, {levels[x % 8], levels[(x / 8) % 8], levels[(x + y) % 8], 255});
    }
  }
  ed->win->Present(img);
  ed->win->Pump(0);
  const std::vector<uint8_t> bytes = h16.Image(ed->Id(), 64, 16);
  ASSERT_EQ(bytes.size(), size_t{64 * 16 * 2});

  const xcb_visualtype_t* vt = nullptr;
  for (auto di = xcb_screen_allowed_depths_iterator(h16.screen); di.rem > 0; xcb_depth_next(&di)) {
    for (auto vi = xcb_depth_visuals_iterator(di.data); vi.rem > 0; xcb_visualtype_next(&vi)) {
      if (vi.data->visual_id == h16.screen->root_visual) vt = vi.data;
    }
  }
  ASSERT_NE(vt, nullptr);
  const uint32_t masks[3] = {vt->red_mask, vt->green_mask, vt->blue_mask};
  const bool msb = xcb_get_setup(h16.c)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 64; ++x) {
      const size_t i = size_t(2 * (y * 64 + x));
      const uint32_t got = msb ? (uint32_t{bytes[i]} << 8 | bytes[i + 1]) : (uint32_t{bytes[i + 1]} << 8 | bytes[i]);
      const image::Color c = img.At(x, y);
      auto server = h16.reply(xcb_alloc_color_reply(
          h16.c, xcb_alloc_color(h16.c, h16.screen->default_colormap, uint16_t(c.R * 257), uint16_t(c.G * 257),
                                 uint16_t(c.B * 257)),
          nullptr));
      ASSERT_TRUE(server);
      const uint8_t in[3] = {c.R, c.G, c.B};
      for (int ch = 0; ch < 3; ++ch) {
        const uint32_t unit = masks[ch] & (~masks[ch] + 1);
        const int a = int((got & masks[ch]) / unit), b = int((server->pixel & masks[ch]) / unit);
        if (in[ch] == 0 || in[ch] == 255) {
          EXPECT_EQ(a, b) << x << "," << y << " channel " << ch;
        } else {
          EXPECT_LE(std::abs(a - b), 1) << x << "," << y << " channel " << ch;
        }
      }
    }
  }
  tessel::testing::UseTestDisplay();
}

// The requests one present sends, counted by sequence numbers.
int requestsOf(Editor& ed, const image::RGBA& img, Error* err = nullptr) {
  xcb_connection_t* c = ed.x->d->conn;
  const unsigned before = xcb_no_operation(c).sequence;
  const Error e = ed.win->Present(img);
  if (err != nullptr) *err = e;
  return int(xcb_no_operation(c).sequence - before) - 1;
}

TEST_F(X11Window, AFrameGoesOutInAsFewRequestsAsTheBudgetAllows) {
  const uint32_t parent = host->Make({});
  auto ed = Editor::Open(parent);
  settle(*ed);
  const image::RGBA img = pattern(368, 150);
  ASSERT_EQ(ed->x->d->maxRows, 65535 * 4 - 24);
  EXPECT_EQ(requestsOf(*ed, img), 1);

  ed->x->d->maxRows = 1472;  // one 32-bit row of 368 pixels
  const image::RGBA other = pattern(368, 150, 9);
  EXPECT_EQ(requestsOf(*ed, other), 150);
  ed->win->Pump(0);
  EXPECT_EQ(rgb24(host->Image(ed->Id(), 368, 150)), expected24(other, 368, 150));

  ed->x->d->maxRows = 1471;
  Error err;
  EXPECT_EQ(requestsOf(*ed, img, &err), 0);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "native: X11 frame row exceeds request size");
  ed->win->Pump(0);
  EXPECT_EQ(rgb24(host->Image(ed->Id(), 368, 150)), expected24(other, 368, 150)) << "nothing was sent";
}

xcb_expose_event_t exposeOf(uint32_t w, uint16_t count) {
  xcb_expose_event_t e;
  std::memset(&e, 0, sizeof e);
  e.response_type = XCB_EXPOSE;
  e.window = w;
  e.width = 368;
  e.height = 150;
  e.count = count;
  return e;
}

TEST_F(X11Window, ExposureRepaintsFromTheKeptFrame) {
  const uint32_t parent = host->Make({});
  auto ed = Editor::Open(parent);
  settle(*ed);
  const std::vector<uint32_t> white(368 * 150, 0xFFFFFF);

  // Before any present there is nothing to resend.
  host->Paint(ed->Id(), host->screen->white_pixel, 368, 150);
  host->Send(ed->Id(), XCB_EVENT_MASK_EXPOSURE, exposeOf(ed->Id(), 0));
  ASSERT_TRUE(ed->PumpFor(EventExpose));
  EXPECT_EQ(rgb24(host->Image(ed->Id(), 368, 150)), white);

  const image::RGBA img = pattern(368, 150);
  ed->win->Present(img);
  ed->win->Pump(0);
  ed->events.clear();

  host->Paint(ed->Id(), host->screen->white_pixel, 368, 150);
  host->Send(ed->Id(), XCB_EVENT_MASK_EXPOSURE, exposeOf(ed->Id(), 2));
  EXPECT_EQ(ed->win->Pump(256), 1);
  EXPECT_EQ(ed->Count(EventExpose), 0);
  EXPECT_EQ(rgb24(host->Image(ed->Id(), 368, 150)), white) << "an Expose with a count is not repainted";

  // A real exposure from the server.
  xcb_clear_area(host->c, 1, ed->Id(), 0, 0, 0, 0);
  host->Sync();
  ASSERT_TRUE(ed->PumpFor(EventExpose));
  ed->win->Pump(0);
  // The handler never presents: the pixels come from the kept frame.
  EXPECT_EQ(rgb24(host->Image(ed->Id(), 368, 150)), expected24(img, 368, 150));
}

TEST_F(X11Window, ResizeSendsOnlyChangesAndTheNextFrameHasTheNewSize) {
  const uint32_t parent = host->Make({});
  auto ed = Editor::Open(parent);
  settle(*ed);
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(host->c, ed->Id(), XCB_CW_EVENT_MASK, &mask);
  host->Drain();

  const image::RGBA img = pattern(368, 150);
  ed->win->Present(img);
  EXPECT_FALSE(ed->win->Resize({368, 150}));
  ed->win->Pump(0);
  EXPECT_EQ(host->Wait(XCB_CONFIGURE_NOTIFY, 100), nullptr) << "an equal size sends nothing";
  EXPECT_TRUE(ed->x->frameOK);

  EXPECT_FALSE(ed->win->Resize({200, 100}));
  EXPECT_FALSE(ed->x->frameOK);
  EXPECT_EQ(ed->win->Size(), (Size{200, 100}));
  ed->win->Pump(0);
  auto ev = host->Wait(XCB_CONFIGURE_NOTIFY);
  ASSERT_NE(ev, nullptr);
  const auto* cfg = reinterpret_cast<const xcb_configure_notify_event_t*>(ev.get());
  EXPECT_EQ(cfg->width, 200);
  EXPECT_EQ(cfg->height, 100);

  ed->win->Present(img);
  EXPECT_EQ(ed->x->frame.size(), size_t{200 * 100 * 4});
  ed->win->Pump(0);
  EXPECT_EQ(rgb24(host->Image(ed->Id(), 200, 100)), expected24(img, 200, 100));

  for (Size bad : {Size{0, 100}, Size{200, -1}, Size{70000, 100}}) {
    const Error err = ed->win->Resize(bad);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), "native: invalid size");
  }
  EXPECT_EQ(ed->win->Size(), (Size{200, 100}));
}

// A host that makes the child larger than its frame (an embedding socket
// sizes its client to its own allocation): what lies beyond the frame is
// the window's background, every pixel of it, also after the window was
// unmapped and mapped again, and a new background takes its place at once.
TEST_F(X11Window, TheBackgroundFillsWhatLiesBeyondTheFrame) {
  const uint32_t parent = host->Make({});
  auto ed = Editor::Open(parent, InputKeyboard, 368, 150, "Lumavox", image::Color{20, 40, 60, 255});
  settle(*ed);
  const image::RGBA img = pattern(368, 150);
  ed->win->Present(img);
  const uint32_t size[] = {400, 180};
  xcb_configure_window(host->c, ed->Id(), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  host->Sync();
  settle(*ed);
  EXPECT_EQ(ed->win->Size(), (Size{368, 150})) << "the frame keeps the window's own size";
  // Every pixel of the window: the frame at its place, the fill elsewhere.
  auto expected = [&](uint32_t fill) {
    std::vector<uint32_t> px;
    for (int32_t y = 0; y < 180; ++y) {
      for (int32_t x = 0; x < 400; ++x) {
        const image::Color c = img.At(x, y);
        px.push_back(x < 368 && y < 150 ? uint32_t{c.R} << 16 | uint32_t{c.G} << 8 | c.B : fill);
      }
    }
    return px;
  };
  EXPECT_EQ(rgb24(host->Image(ed->Id(), 400, 180)), expected(0x14283C));
  xcb_unmap_window(host->c, ed->Id());
  xcb_map_window(host->c, ed->Id());
  host->Sync();
  settle(*ed);
  EXPECT_EQ(rgb24(host->Image(ed->Id(), 400, 180)), expected(0x14283C)) << "after unmapping and mapping";
  ed->win->SetBackground({250, 128, 1, 0});
  ed->win->Pump(0);
  EXPECT_EQ(rgb24(host->Image(ed->Id(), 400, 180)), expected(0xFA8001)) << "a new background";
}

xcb_motion_notify_event_t motionOf(uint32_t w, int16_t x) {
  xcb_motion_notify_event_t e;
  std::memset(&e, 0, sizeof e);
  e.response_type = XCB_MOTION_NOTIFY;
  e.event = w;
  e.event_x = x;
  e.event_y = 7;
  e.state = XCB_BUTTON_MASK_1;
  e.same_screen = 1;
  return e;
}

TEST_F(X11Window, PumpTakesAtMostItsLimitAndStopsWhenAHandlerCloses) {
  const uint32_t parent = host->Make({});
  auto ed = Editor::Open(parent);
  settle(*ed);
  EXPECT_EQ(ed->win->Pump(256), 0);

  for (int16_t i = 0; i < 8; ++i) host->Send(ed->Id(), XCB_EVENT_MASK_POINTER_MOTION, motionOf(ed->Id(), i));
  EXPECT_EQ(ed->win->Pump(5), 5);
  EXPECT_EQ(ed->Count(EventPointerMove), 5);
  EXPECT_EQ(ed->win->Pump(256), 3);
  ASSERT_EQ(ed->events.size(), 8u);
  EXPECT_EQ(ed->events[7].X, 7);
  EXPECT_EQ(ed->events[7].Y, 7);
  EXPECT_EQ(ed->events[7].Buttons, 1 << ButtonLeft);

  for (int16_t i = 0; i < 3; ++i) host->Send(ed->Id(), XCB_EVENT_MASK_POINTER_MOTION, motionOf(ed->Id(), i));
  ed->events.clear();
  // The handler closes the window and drops the last reference to it.
  ed->answer = [&](Window& w, const Event&) {
    w.Close();
    ed->win.reset();
    return true;
  };
  std::shared_ptr<Window> keep = ed->win;
  std::weak_ptr<Window> weak = keep;
  keep.reset();
  EXPECT_EQ(weak.lock()->Pump(256), 1);
  EXPECT_EQ(ed->events.size(), 1u);
  EXPECT_TRUE(weak.expired());
  host->Sync();
  EXPECT_EQ(host->ChildOf(parent), 0u) << "the child was destroyed";
}

TEST_F(X11Window, AClosedWindowIsInertAndItsChildIsGone) {
  const uint32_t parent = host->Make({});
  auto ed = Editor::Open(parent);
  ed->win->Close();
  EXPECT_TRUE(ed->win->Closed());
  EXPECT_EQ(host->ChildOf(parent), 0u);
  EXPECT_EQ(ed->win->Size(), (Size{0, 0}));
  EXPECT_EQ(ed->win->BackingScale(), 1.0);
  EXPECT_EQ(ed->win->Pump(256), 0);
  EXPECT_FALSE(ed->win->Alive());
  EXPECT_FALSE(ed->win->Capture());
  EXPECT_FALSE(ed->win->Present(pattern(368, 150)));
  ed->win->Focus();
  ed->win->ReleaseCapture();
  const Error err = ed->win->Resize({10, 10});
  EXPECT_TRUE(err.Is(ErrClosed));
  EXPECT_EQ(err.Message(), "native: window closed");
  ed->win->Close();
  EXPECT_EQ(ed->x->d->conn, nullptr);
}

// Everything a dead window answers, whatever made it dead: the loss is
// reported once (by the first pump at the latest), and pumps after that
// take and deliver nothing.
void expectDead(Editor& ed) {
  EXPECT_FALSE(ed.win->Alive());
  EXPECT_TRUE(ed.win->Present(pattern(368, 150)).Is(ErrParentGone));
  EXPECT_TRUE(ed.win->Resize({100, 100}).Is(ErrParentGone));
  EXPECT_FALSE(ed.win->Capture());
  ed.win->Focus();
  ed.win->ReleaseCapture();
  EXPECT_TRUE(ed.x->dead);
  ed.win->Pump(256);
  EXPECT_EQ(ed.Count(EventDestroyed), 1);
  const size_t seen = ed.events.size();
  EXPECT_EQ(ed.win->Pump(256), 0);
  EXPECT_EQ(ed.events.size(), seen) << "a dead window delivers nothing more";
}

// A window whose connection broke has also given the connection up.
void expectDisconnected(Editor& ed) {
  expectDead(ed);
  EXPECT_TRUE(ed.x->d->broken()) << "nothing is sent or read any more";
}

TEST_F(X11Window, AParentDestroyedUnderTheWindowMakesItDead) {
  const uint32_t parent = host->Make({});
  auto ed = Editor::Open(parent);
  settle(*ed);
  host->Destroy(parent);
  ASSERT_TRUE(ed->PumpFor(EventDestroyed));
  expectDead(*ed);
  ed->win->Close();
}

TEST_F(X11Window, SeveralWindowsEachHaveTheirOwnConnection) {
  // Side by side: an obscured window has no pixels to read back.
  const uint32_t p1 = host->Make({}), p2 = host->Make({.y = 400});
  auto a = Editor::Open(p1), b = Editor::Open(p2);
  EXPECT_NE(a->x->d->conn, b->x->d->conn);
  const image::RGBA ia = pattern(368, 150, 4), ib = pattern(368, 150, 5);
  a->win->Present(ia);
  b->win->Present(ib);
  a->win->Pump(0);
  b->win->Pump(0);
  EXPECT_EQ(rgb24(host->Image(a->Id(), 368, 150)), expected24(ia, 368, 150));
  EXPECT_EQ(rgb24(host->Image(b->Id(), 368, 150)), expected24(ib, 368, 150));

  a->win->Close();
  EXPECT_EQ(host->ChildOf(p1), 0u);
  EXPECT_TRUE(b->win->Alive());
  const image::RGBA ic = pattern(368, 150, 6);
  b->win->Present(ic);
  settle(*b);
  EXPECT_EQ(rgb24(host->Image(b->Id(), 368, 150)), expected24(ic, 368, 150));
  host->Send(b->Id(), XCB_EVENT_MASK_POINTER_MOTION, motionOf(b->Id(), 3));
  EXPECT_TRUE(b->PumpFor(EventPointerMove));
}

// libxcb writes with writev, which raises SIGPIPE on a socket whose peer
// is gone; the guard around every write keeps it from the host.
TEST(X11PipeGuard, AWriteToAClosedSocketDoesNotKillTheProcess) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  close(sv[1]);
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  {
    pipeGuard outer;
    {
      pipeGuard inner;
      EXPECT_EQ(write(sv[0], "x", 1), -1);
      EXPECT_EQ(errno, EPIPE);
    }
    EXPECT_EQ(write(sv[0], "y", 1), -1);
  }
  close(sv[0]);
  sigset_t after, pending;
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  EXPECT_EQ(sigismember(&after, SIGPIPE), sigismember(&before, SIGPIPE)) << "the mask is restored";
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "the signal was taken";
}

// A server of the test's own, a host on it and a parent window, for the
// tests that kill or stop the server.
class X11WindowServerGone : public ::testing::Test {
 protected:
  PrivateXvfb server;
  DisplayScope scope{server.Display()};
  Host host{server.Display()};
  const uint32_t parent = host.Make({});
};

TEST_F(X11WindowServerGone, AKilledServerLeavesADeadWindowAndALiveProcess) {
  auto ed = Editor::Open(parent);
  auto other = Editor::Open(parent);
  ed->win->Present(pattern(368, 150));
  ed->win->Pump(0);

  server.Kill();
  // A present straight away writes to the closed socket: no SIGPIPE may
  // take the process down.
  const Error err = ed->win->Present(pattern(2944, 1200));
  EXPECT_TRUE(!err || err.Is(ErrParentGone));
  ed->win->Pump(256);
  EXPECT_EQ(ed->Count(EventDestroyed), 1);
  expectDisconnected(*ed);

  // The other window learns it at its next pump.
  EXPECT_GE(other->win->Pump(256), 1);
  EXPECT_EQ(other->Count(EventDestroyed), 1);
  expectDisconnected(*other);
  ed->win->Close();
  other->win->Close();
}

TEST_F(X11WindowServerGone, AServerThatStopsAnsweringCannotHangTheHost) {
  auto pumped = Editor::Open(parent);
  auto presented = Editor::Open(parent);
  ASSERT_FALSE(presented->win->Resize({2944, 1200}));
  for (Editor* ed : {pumped.get(), presented.get()}) {
    settle(*ed);
    ed->x->d->timeoutMs = 200;
  }
  ASSERT_EQ(host.ChildCount(parent), 2);

  server.Stop();
  // The pump's round trip times out.
  EXPECT_EQ(pumped->win->Pump(256), 1);
  EXPECT_EQ(pumped->Count(EventDestroyed), 1);
  expectDisconnected(*pumped);

  // A frame far larger than the socket holds: the writes give up too.
  EXPECT_TRUE(presented->win->Present(pattern(2944, 1200)).Is(ErrParentGone));
  expectDisconnected(*presented);

  // Running again, the server finds both connections closed and drops
  // their windows; the windows stay dead.
  server.Continue();
  EXPECT_TRUE(eventually([&] { return host.ChildCount(parent) == 0; })) << host.ChildCount(parent);
  for (Editor* ed : {pumped.get(), presented.get()}) expectDisconnected(*ed);
  pumped->win->Close();
  presented->win->Close();
}

}  // namespace
}  // namespace tessel::native
