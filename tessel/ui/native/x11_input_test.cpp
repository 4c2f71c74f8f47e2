// Input on the X11 window against a real server: pointer and wheel, keys
// with forwarding of unused keys to the host, focus, XEMBED, capture,
// keymap reloading and the clipboard receiver. Real input goes through
// XTEST; events a real server cannot be made to produce on cue (given
// timestamps, focus details) are sent by the host with SendEvent.

#include <gtest/gtest.h>

#include "tessel/ui/native/x11_test_host.h"

namespace tessel::native {
namespace {

using testing::Editor;
using testing::eventually;
using testing::Host;
using testing::WindowSpec;

// Its address is passed as the value list of an attribute change, which xcb reads as 32-bit words,
// so the type must stay uint32_t.
constexpr uint32_t kKeyMasks = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;

// Each test has two clients of one server: `host` owns the parent windows and makes the input, the
// Editor owns the plug-in window. The server orders requests only within one connection, so where
// one side depends on the other's work, a Sync or a Pump has to come between them.
class X11Input : public ::testing::Test {
 protected:
  void SetUp() override {
    display = tessel::testing::UseTestDisplay();
    host = std::make_unique<Host>(display);
    // Parks the pointer off the test windows. They sit at the root's origin, so root and window
    // coordinates are equal: a move to (10, 20) is reported as X 10, Y 20.
    host->MoveTo(1000, 1000);
  }
  void TearDown() override {
    // Leave the shared server as found: no keys or buttons held.
    for (uint8_t b = 1; b <= 3; ++b) xcb_test_fake_input(host->c, XCB_BUTTON_RELEASE, b, 0, host->screen->root, 0, 0, 0);
    host->Sync();
  }

  // An editor in a fresh parent, settled: mapping's Expose is taken.
  std::unique_ptr<Editor> open(const WindowSpec& parent = {}, InputMask input = InputKeyboard) {
    // Kept in the fixture because tests compare it with the window ids in forwarded events.
    // Another open() replaces it, so it names the newest parent only.
    parentID = host->Make(parent);
    auto ed = Editor::Open(parentID, input);
    // Pump returns how many events it took, so the loop ends at the first empty round. The bound
    // of 50 keeps a window that never goes quiet from hanging the test.
    for (int i = 0; i < 50 && ed->win->Pump(256) > 0; ++i) {
    }
    ed->events.clear();
    // Throws away what the creation sent to the host, so that a later Wait sees only the test's
    // own events.
    host->Drain();
    return ed;
  }

  std::string display;
  std::unique_ptr<Host> host;
  uint32_t parentID = 0;
};

TEST_F(X11Input, PointerButtonsAndWheelThroughTheServer) {
  auto ed = open();
  host->MoveTo(10, 20);
  ASSERT_TRUE(ed->PumpFor(EventPointerMove));
  ASSERT_NE(ed->Last(EventPointerEnter), nullptr);
  EXPECT_EQ(ed->Last(EventPointerMove)->X, 10);
  EXPECT_EQ(ed->Last(EventPointerMove)->Y, 20);

  host->Fake(XCB_BUTTON_PRESS, 1, 10, 20);
  ASSERT_TRUE(ed->PumpFor(EventPointerDown));
  const Event down = *ed->Last(EventPointerDown);
  EXPECT_EQ(down.Button, ButtonLeft);
  // Buttons is the state before the event, as in the X protocol: 0 for the first press, and the
  // left button's bit for the release that ends it.
  EXPECT_EQ(down.Buttons, 0);
  EXPECT_EQ(down.Clicks, 1);
  EXPECT_EQ(down.RawButton, 1u);
  EXPECT_EQ(down.X, 10);
  host->Fake(XCB_BUTTON_RELEASE, 1, 10, 20);
  ASSERT_TRUE(ed->PumpFor(EventPointerUp));
  EXPECT_EQ(ed->Last(EventPointerUp)->Buttons, 1 << ButtonLeft);
  EXPECT_EQ(ed->Last(EventPointerUp)->Clicks, 1);

  // X has no wheel event: a wheel step is a press and release of buttons 4 to 7. Button 4 gives
  // WheelY +1 and 5 gives -1; button 6 gives WheelX -1 and 7 gives +1.
  const struct {
    uint8_t button;
    double wheelX, wheelY;
  } wheels[] = {{4, 0, 1}, {5, 0, -1}, {6, -1, 0}, {7, 1, 0}};
  for (const auto& w : wheels) {
    ed->events.clear();
    host->Fake(XCB_BUTTON_PRESS, w.button, 10, 20);
    host->Fake(XCB_BUTTON_RELEASE, w.button, 10, 20);
    ASSERT_TRUE(ed->PumpFor(EventWheel)) << int(w.button);
    // PumpFor can be satisfied by the press alone. This second pump takes the release too, so the
    // count of one below really proves that the release adds nothing.
    ed->win->Pump(256);
    ASSERT_EQ(ed->events.size(), 1u) << "a wheel release gives nothing";
    EXPECT_EQ(ed->events[0].WheelX, w.wheelX);
    EXPECT_EQ(ed->events[0].WheelY, w.wheelY);
    EXPECT_EQ(ed->events[0].Clicks, 1);
    EXPECT_EQ(ed->events[0].RawButton, w.button);
  }

  // Side buttons and unknown ones.
  const struct {
    uint8_t button;
    Button want;
  } others[] = {{2, ButtonMiddle}, {3, ButtonRight}, {8, ButtonX1}, {9, ButtonX2}, {10, ButtonNone}};
  // A button without a name, such as 10, is still delivered as a press and a release. Its Button
  // is ButtonNone, and RawButton alone tells which it was.
  for (const auto& o : others) {
    ed->events.clear();
    host->Fake(XCB_BUTTON_PRESS, o.button, 10, 20);
    host->Fake(XCB_BUTTON_RELEASE, o.button, 10, 20);
    ASSERT_TRUE(ed->PumpFor(EventPointerUp)) << int(o.button);
    EXPECT_EQ(ed->Last(EventPointerDown)->Button, o.want);
    EXPECT_EQ(ed->Last(EventPointerDown)->RawButton, o.button);
  }
  host->MoveTo(1000, 1000);
  EXPECT_TRUE(ed->PumpFor(EventPointerLeave));
}

// Builds both presses and releases, since xcb gives the two one layout. Zeroing first leaves the
// fields not set here, such as the modifier state, at 0 and not at stack garbage.
xcb_button_press_event_t buttonOf(bool press, uint32_t w, uint8_t button, uint32_t time, int16_t x, int16_t y) {
  xcb_button_press_event_t e;
  std::memset(&e, 0, sizeof e);
  e.response_type = press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE;
  e.detail = button;
  e.time = time;
  e.event = w;
  e.event_x = x;
  e.event_y = y;
  e.same_screen = 1;
  return e;
}

// Presses of one button close in time and place count up; a release
// carries its press's count. The server's own timestamps, from XTEST,
// make a double click as a user's do.
TEST_F(X11Input, PressesCountDoubleClicks) {
  auto ed = open();
  // Rows run in order on one window, each judged against the one before. Both limits are
  // inclusive: 1000 to 1400 is 400 ms and counts, 1500 to 1901 is 401 ms and starts over; (10, 10)
  // to (14, 6) is 4 pixels on each axis and counts, 14 to 19 is 5 and does not. A press of button
  // 3 breaks the chain of button 1, and a press at time 0 neither continues a chain nor starts
  // one.
  const struct {
    const char* name;
    uint8_t button;
    uint32_t time;
    int16_t x, y;
    int32_t clicks;
  } presses[] = {
      {"first", 1, 1000, 10, 10, 1},
      {"second, 400 ms later", 1, 1400, 10, 10, 2},
      {"third, 4 pixels away", 1, 1500, 14, 6, 3},
      {"too late", 1, 1901, 14, 6, 1},
      {"another button", 3, 1950, 14, 6, 1},
      {"the first again", 1, 2000, 14, 6, 1},
      {"5 pixels away", 1, 2010, 19, 6, 1},
      {"close again", 1, 2020, 19, 6, 2},
      {"at time 0", 1, 0, 19, 6, 1},
      {"after time 0", 1, 5, 19, 6, 1},
      {"close again", 1, 10, 19, 6, 2},
      {"after the pointer went 5 pixels away and back", 1, 20, 19, 6, 1},
  };
  for (const auto& p : presses) {
    ed->events.clear();
    const uint32_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE;
    // The row is picked by the start of its name, so renaming it drops the motion. The press would
    // then continue the chain of the rows at times 5 and 10 and count 3 where 1 is expected.
    if (std::string_view(p.name).starts_with("after the pointer")) {
      xcb_motion_notify_event_t m;
      std::memset(&m, 0, sizeof m);
      m.response_type = XCB_MOTION_NOTIFY;
      m.event = ed->Id();
      m.event_x = p.x + 5;
      m.event_y = p.y;
      host->Send(ed->Id(), XCB_EVENT_MASK_POINTER_MOTION, m);
      // Back at the press's own position, so time and place both match the previous press. Only
      // the excursion in between can reset the count.
      m.event_x = p.x;
      host->Send(ed->Id(), XCB_EVENT_MASK_POINTER_MOTION, m);
      ed->win->Pump(256);
      ed->events.clear();
    }
    host->Send(ed->Id(), mask, buttonOf(true, ed->Id(), p.button, p.time, p.x, p.y));
    host->Send(ed->Id(), mask, buttonOf(false, ed->Id(), p.button, p.time + 1, p.x, p.y));
    ed->win->Pump(256);
    ASSERT_EQ(ed->events.size(), 2u) << p.name;
    EXPECT_EQ(ed->events[0].Kind, EventPointerDown) << p.name;
    EXPECT_EQ(ed->events[0].Clicks, p.clicks) << p.name;
    EXPECT_EQ(ed->events[1].Clicks, p.clicks) << p.name << ": the release";
  }
  ed->events.clear();
  host->MoveTo(30, 30);
  // Sent back to back, so the server's own times fall within the limit. The first counts 1, as
  // (30, 30) is too far from the last sent press at (19, 6).
  for (int i = 0; i < 2; ++i) {
    host->Fake(XCB_BUTTON_PRESS, 1, 30, 30);
    host->Fake(XCB_BUTTON_RELEASE, 1, 30, 30);
  }
  // Waits for two releases by count, since waiting for one event of the kind could stop after the
  // first click.
  ASSERT_TRUE(eventually([&] {
    ed->win->Pump(256);
    return ed->Count(EventPointerUp) == 2;
  }));
  std::vector<int32_t> clicks;
  for (const Event& e : ed->events) {
    if (e.Kind == EventPointerDown) clicks.push_back(e.Clicks);
  }
  EXPECT_EQ(clicks, (std::vector<int32_t>{1, 2}));
}

TEST_F(X11Input, KeysThroughTheServerCarryKeysymRuneAndModifiers) {
  auto ed = open();
  // Keycodes depend on the server's layout, so they are looked up by keysym. The assertion below
  // stops the test if one comes back as 0, which would make the cases meaningless.
  const uint8_t a = host->Keycode('a'), ctrl = host->Keycode(0xFFE3), shift = host->Keycode(0xFFE1);
  const uint8_t left = host->Keycode(0xFF51);
  ASSERT_TRUE(a && ctrl && shift && left);
  // True marks a key as used, which keeps it from being forwarded to the host.
  ed->answer = [](Window&, const Event&) { return true; };
  ed->win->Focus();
  ed->win->Pump(0);  // the server has carried out the focus request
  host->Sync();
  auto focus = host->reply(xcb_get_input_focus_reply(host->c, xcb_get_input_focus(host->c), nullptr));
  ASSERT_TRUE(focus);
  EXPECT_EQ(focus->focus, ed->Id()) << "Focus before any XEMBED message sets the input focus";

  // Shift changes both keysym and rune, from 'a' to 'A'. Control leaves the keysym at 'a' but
  // gives rune 0, so a chord does not read as typed text. Left has no rune and is told by its Key.
  const struct {
    uint8_t modifier;  // 0: none
    uint8_t code;
    uint32_t sym;
    int32_t rune;
    Key key;
    uint8_t mods;
  } cases[] = {
      {0, a, 'a', 'a', KeyNone, 0},
      {shift, a, 'A', 'A', KeyNone, ModShift},
      {ctrl, a, 'a', 0, KeyNone, ModControl},
      {0, left, 0xFF51, 0, KeyLeft, 0},
  };
  for (const auto& c : cases) {
    ed->events.clear();
    if (c.modifier) host->Fake(XCB_KEY_PRESS, c.modifier);
    host->Fake(XCB_KEY_PRESS, c.code);
    host->Fake(XCB_KEY_RELEASE, c.code);
    if (c.modifier) host->Fake(XCB_KEY_RELEASE, c.modifier);
    ASSERT_TRUE(ed->PumpFor(EventKeyUp)) << c.sym;
    // Found by keycode, because in the cases with a modifier the modifier's own press arrives as a
    // key event as well.
    const Event* down = nullptr;
    for (const Event& e : ed->events) {
      if (e.Kind == EventKeyDown && e.x11Keycode == c.code) down = &e;
    }
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->RawKey, c.sym);
    EXPECT_EQ(down->Rune, c.rune);
    EXPECT_EQ(down->Key, c.key);
    EXPECT_EQ(down->Mods, c.mods);
    EXPECT_EQ(down->X11Keycode(), c.code);
  }
}

// The host side of forwarding: a second client selects the keys on the
// parent, so that keys sent with a mask reach it and keys sent without one
// reach the parent's creator (`host`).
TEST_F(X11Input, UnusedKeysGoToTheHostAndTheirEchoesAreDroppedOnce) {
  // A connection of its own, since the server tells "selected the event" from "created the window"
  // by client; with `host` in both roles the two deliveries could not be told apart.
  Host selector(display);
  auto ed = open();
  xcb_change_window_attributes(selector.c, parentID, XCB_CW_EVENT_MASK, &kKeyMasks);
  // The selection must be in force before the key is pressed, and the press comes over another
  // connection.
  selector.Sync();
  const uint8_t a = host->Keycode('a');
  ed->win->Focus();
  ed->win->Pump(0);  // the server has carried out the focus request
  host->Sync();

  host->Fake(XCB_KEY_PRESS, a);
  // The pump forwards while handling the press.
  xcbPtr<xcb_generic_event_t> ev;
  // Pump and Wait take turns in one thread: the key is forwarded only while pumping, so one long
  // Wait would see nothing. With 400 rounds of up to 5 ms this gives up after about two seconds.
  for (int i = 0; i < 400 && !ev; ++i) {
    ed->win->Pump(256);
    ev = selector.Wait(XCB_KEY_PRESS, 5);
  }
  ASSERT_NE(ev, nullptr);
  const auto* k = reinterpret_cast<const xcb_key_press_event_t*>(ev.get());
  EXPECT_TRUE(k->response_type & 0x80) << "sent with SendEvent";
  EXPECT_EQ(k->event, parentID);
  EXPECT_EQ(k->child, ed->Id());
  EXPECT_EQ(k->detail, a);
  ASSERT_EQ(ed->Count(EventKeyDown), 1);
  EXPECT_EQ(host->Wait(XCB_KEY_PRESS, 50), nullptr) << "the creator gets nothing when the mask is set";

  // The host hands the key back to the plug-in window: dropped once,
  // delivered the second time.
  xcb_key_press_event_t back = *k;
  back.response_type = XCB_KEY_PRESS;
  back.event = ed->Id();
  back.child = 0;
  host->Send(ed->Id(), XCB_EVENT_MASK_KEY_PRESS, back);
  ed->win->Pump(256);
  // Still 1: the echo was recognised, and recognising it used up its entry. The identical event
  // sent next is therefore delivered as a key of its own, and the count goes to 2.
  EXPECT_EQ(ed->Count(EventKeyDown), 1);
  host->Send(ed->Id(), XCB_EVENT_MASK_KEY_PRESS, back);
  ed->win->Pump(256);
  EXPECT_EQ(ed->Count(EventKeyDown), 2);

  host->Fake(XCB_KEY_RELEASE, a);
  ASSERT_TRUE(ed->PumpFor(EventKeyUp));
  auto up = selector.Wait(XCB_KEY_RELEASE, 2000);
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(reinterpret_cast<const xcb_key_release_event_t*>(up.get())->detail, a);
}

TEST_F(X11Input, TheKeyTargetIsFoundByWalkingUpTheTree) {
  enum Target { None, Parent, Grand, ParentToCreator };
  // The windows nest as grandparent, parent, plug-in. The search starts at the parent and takes
  // the first window where a client selects the key. A do-not-propagate mask on the parent ends
  // the search there, but only after the parent's own selection was looked at, which is why the
  // last row still gives Parent. If no window selects it, the event goes to the parent without a
  // mask and so to its creator.
  const struct {
    const char* name;
    bool grandSelects, parentSelects, parentStops;
    Target want;
  } cases[] = {
      {"parent selects KeyPress", false, true, false, Parent},
      {"nobody selects: the parent's creator", false, false, false, ParentToCreator},
      {"the grandparent selects", true, false, false, Grand},
      {"the parent stops propagation", true, false, true, None},
      {"the parent selects and stops propagation", false, true, true, Parent},
  };
  for (const auto& c : cases) {
    Host selector(display);
    const uint32_t grand = host->Make({});
    host->Drain();
    auto ed = open({.parent = grand, .doNotPropagate = c.parentStops ? kKeyMasks : 0u});
    if (c.grandSelects) xcb_change_window_attributes(selector.c, grand, XCB_CW_EVENT_MASK, &kKeyMasks);
    if (c.parentSelects) xcb_change_window_attributes(selector.c, parentID, XCB_CW_EVENT_MASK, &kKeyMasks);
    selector.Sync();
    host->Drain();

    // Sent to the plug-in window directly, so the test needs neither the input focus nor a
    // physical key.
    host->Send(ed->Id(), XCB_EVENT_MASK_KEY_PRESS, host->KeyEvent(true, 38, 1000, ed->Id()));
    ASSERT_TRUE(ed->PumpFor(EventKeyDown)) << c.name;
    ed->win->Pump(0);  // the server has carried out the forwarding
    const bool toSelector = c.want == Parent || c.want == Grand;
    // An expected event may take up to two seconds, while silence is checked for just 50 ms. That
    // is enough because the Pump(0) above already got the forwarding to the server.
    auto atSelector = selector.Wait(XCB_KEY_PRESS, toSelector ? 2000 : 50);
    auto atCreator = host->Wait(XCB_KEY_PRESS, c.want == ParentToCreator ? 2000 : 50);
    const xcb_key_press_event_t* k = nullptr;
    switch (c.want) {
      case None:
        EXPECT_EQ(atSelector, nullptr) << c.name;
        EXPECT_EQ(atCreator, nullptr) << c.name;
        break;
      case Parent:
      case Grand:
        ASSERT_NE(atSelector, nullptr) << c.name;
        EXPECT_EQ(atCreator, nullptr) << c.name;
        k = reinterpret_cast<const xcb_key_press_event_t*>(atSelector.get());
        EXPECT_EQ(k->event, c.want == Grand ? grand : parentID) << c.name;
        // As in a real key event, child is the window just below the receiving one on the way to
        // the source: the parent when the grandparent receives, the plug-in window when the parent
        // does.
        EXPECT_EQ(k->child, c.want == Grand ? parentID : ed->Id()) << c.name;
        break;
      case ParentToCreator:
        EXPECT_EQ(atSelector, nullptr) << c.name;
        ASSERT_NE(atCreator, nullptr) << c.name;
        k = reinterpret_cast<const xcb_key_press_event_t*>(atCreator.get());
        EXPECT_EQ(k->event, parentID) << c.name;
        EXPECT_EQ(k->child, ed->Id()) << c.name;
        break;
    }
    if (k != nullptr) {
      EXPECT_EQ(k->detail, 38) << c.name;
      EXPECT_EQ(k->time, 1000u) << c.name;
      EXPECT_EQ(k->event_x, 5) << c.name;  // the child sits at the parent's origin
    }
  }
}

// Keys sent straight to the plug-in window with chosen times; the parent
// selects them, so everything forwarded reaches the host.
class X11Keys : public X11Input {
 protected:
  void SetUp() override {
    X11Input::SetUp();
    ed = open({.eventMask = kKeyMasks});
  }
  // Returns once the window has handled the event and any forwarding has reached the server, so
  // received() may be called straight after it.
  void key(bool press, uint8_t code, uint32_t time) {
    host->Send(ed->Id(), press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
               host->KeyEvent(press, code, time, ed->Id()));
    ed->win->Pump(256);
    ed->win->Pump(0);  // what it forwarded has reached the server
  }
  // The key events the host received: (press, code, time).
  std::vector<x11KeyID> received() {
    std::vector<x11KeyID> out;
    host->Sync();
    while (auto e = host->Wait(0, 20)) {
      // Forwarded keys come from SendEvent, which sets the top bit of the type; without the mask
      // none of them would compare equal.
      const uint8_t type = e->response_type & 0x7F;
      if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) continue;
      const auto* k = reinterpret_cast<const xcb_key_press_event_t*>(e.get());
      out.push_back({type == XCB_KEY_PRESS, k->detail, k->time});
    }
    return out;
  }
  // A member of the derived class, so it is destroyed before the base's `host`: the editor goes
  // while the Host that made its parent still exists.
  std::unique_ptr<Editor> ed;
};

TEST_F(X11Keys, TheFirstPressDecidesForRepeatsAndTheRelease) {
  // Auto-repeat: release and press pairs with equal times.
  auto repeat = [&](uint8_t code) {
    key(true, code, 100);
    key(false, code, 200);
    key(true, code, 200);
    key(false, code, 300);
    key(true, code, 300);
    key(false, code, 400);
  };
  // Unused first press: the editor answers true to the repeats, and still
  // every repeat and the final release go to the host.
  int presses = 0;
  // The count moves on presses only, as && stops early for a release. The first press gets false,
  // the second and third get true, and releases get false.
  ed->answer = [&](Window&, const Event& e) { return e.Kind == EventKeyDown && ++presses > 1; };
  repeat(40);
  const std::vector<x11KeyID> all{{true, 40, 100}, {false, 40, 200}, {true, 40, 200},
                                  {false, 40, 300}, {true, 40, 300}, {false, 40, 400}};
  EXPECT_EQ(received(), all);

  // Used first press: nothing of that key goes out, whatever the editor
  // says to the repeats.
  presses = 0;
  // The mirror image: true for the first press, false for everything after it. If each event were
  // judged by its own answer, the repeats and the releases would leak to the host.
  ed->answer = [&](Window&, const Event& e) { return e.Kind == EventKeyDown && ++presses == 1; };
  repeat(41);
  EXPECT_TRUE(received().empty());
  // Counts cover both runs, three presses and three releases each: the editor sees every event of
  // a key, wherever the key is decided to go.
  EXPECT_EQ(ed->Count(EventKeyDown), 6);
  EXPECT_EQ(ed->Count(EventKeyUp), 6);
}

TEST_F(X11Keys, EchoesKeepTheEightNewest) {
  // Presses codes 20 to 28 at times 1000 to 1008. No answer is set, so each is unused, forwarded
  // and remembered as an echo to expect. With room for eight, code 20 is pushed out and 21 to 28
  // stay.
  for (uint8_t i = 0; i < 9; ++i) key(true, uint8_t(20 + i), 1000u + i);
  ASSERT_EQ(received().size(), 9u);
  EXPECT_EQ(ed->x->d->echoes.size(), 8u);
  const int before = ed->Count(EventKeyDown);
  // The second is still an echo and is dropped; the oldest fell out and
  // its copy is delivered.
  key(true, 21, 1001);
  EXPECT_EQ(ed->Count(EventKeyDown), before);
  key(true, 20, 1000);
  EXPECT_EQ(ed->Count(EventKeyDown), before + 1);
}

TEST_F(X11Keys, UnmappingForgetsHeldKeys) {
  key(true, 50, 10);
  EXPECT_EQ(received().size(), 1u);
  xcb_unmap_window(host->c, ed->Id());
  host->Sync();
  // The test never gives the window the focus, so this event comes from the unmapping itself and
  // shows that it has been handled before the release is sent.
  ASSERT_TRUE(ed->PumpFor(EventFocusOut));
  key(false, 50, 20);
  EXPECT_TRUE(received().empty()) << "the release of a key pressed before the unmap stays here";
  // The editor still gets the release; only the forwarding depended on the forgotten press.
  EXPECT_EQ(ed->Count(EventKeyUp), 1);
}

// Serves both directions, as xcb gives FocusIn and FocusOut one layout. Mode 0 is an ordinary
// focus change, not one caused by a keyboard grab.
xcb_focus_in_event_t focusOf(bool in, uint32_t w, uint8_t detail, uint8_t mode = 0) {
  xcb_focus_in_event_t e;
  std::memset(&e, 0, sizeof e);
  e.response_type = in ? XCB_FOCUS_IN : XCB_FOCUS_OUT;
  e.detail = detail;
  e.event = w;
  e.mode = mode;
  return e;
}

// Words 0 and 2 stay 0. Word 1 is the XEMBED message number and word 3 its first data word, which
// carries the embedder's window in the notice of embedding.
xcb_client_message_event_t embedOf(uint32_t w, xcb_atom_t type, uint32_t message, uint32_t word3 = 0) {
  xcb_client_message_event_t m;
  std::memset(&m, 0, sizeof m);
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = w;
  m.type = type;
  m.data.data32[1] = message;
  m.data.data32[3] = word3;
  return m;
}

TEST_F(X11Input, FocusEventsAndXembedMessages) {
  enum Src { FocusIn, FocusOut, Xembed };
  // A window opened without keyboard input never reports gaining the focus but still reports
  // losing it. Losses are not matched against gains: XEMBED_FOCUS_OUT and the deactivation follow
  // each other, and each gives its own EventFocusOut. Changes made by a keyboard grab, modes 1 and
  // 2, give nothing either way.
  const struct {
    const char* name;
    Src src;
    uint8_t detail;  // focus detail, or the XEMBED message
    uint8_t mode;
    EventKind withInput, withoutInput;  // EventNone: nothing
  } cases[] = {
      {"FocusIn nonlinear", FocusIn, 3, 0, EventFocusIn, EventNone},
      {"FocusIn inferior", FocusIn, 2, 0, EventNone, EventNone},
      {"FocusIn pointer", FocusIn, 5, 0, EventNone, EventNone},
      {"FocusIn while grabbed", FocusIn, 3, 1, EventNone, EventNone},
      {"FocusOut nonlinear", FocusOut, 3, 0, EventFocusOut, EventFocusOut},
      {"FocusOut inferior", FocusOut, 2, 0, EventNone, EventNone},
      {"FocusOut pointer", FocusOut, 5, 0, EventNone, EventFocusOut},
      {"FocusOut at an ungrab", FocusOut, 3, 2, EventNone, EventNone},
      {"XEMBED_FOCUS_IN", Xembed, 4, 0, EventFocusIn, EventNone},
      {"XEMBED_FOCUS_OUT", Xembed, 5, 0, EventFocusOut, EventFocusOut},
      {"XEMBED_WINDOW_DEACTIVATE", Xembed, 2, 0, EventFocusOut, EventFocusOut},
      {"XEMBED_WINDOW_ACTIVATE", Xembed, 1, 0, EventNone, EventNone},
  };
  const xcb_atom_t xembed = host->Atom("_XEMBED");
  for (InputMask input : {InputMask{InputKeyboard}, InputMask{0}}) {
    auto ed = open({}, input);
    for (const auto& c : cases) {
      ed->events.clear();
      if (c.src == Xembed) {
        // Client messages have no event mask. With mask 0 the server hands the event to the client
        // that created the window, here the editor's.
        host->Send(ed->Id(), 0, embedOf(ed->Id(), xembed, c.detail));
      } else {
        host->Send(ed->Id(), XCB_EVENT_MASK_FOCUS_CHANGE, focusOf(c.src == FocusIn, ed->Id(), c.detail, c.mode));
      }
      // One event taken proves that it arrived, so an empty list below means it was ignored and
      // not merely late.
      EXPECT_EQ(ed->win->Pump(256), 1) << c.name;
      const EventKind want = input != 0 ? c.withInput : c.withoutInput;
      if (want == EventNone) {
        EXPECT_TRUE(ed->events.empty()) << c.name << " input " << int(input);
      } else {
        ASSERT_EQ(ed->events.size(), 1u) << c.name << " input " << int(input);
        EXPECT_EQ(ed->events[0].Kind, want) << c.name << " input " << int(input);
      }
    }
    // A message of another type is not XEMBED: it arrives and gives nothing.
    ed->events.clear();
    // Message number 5 is the same as XEMBED_FOCUS_OUT, so only the type atom keeps this one from
    // being read as a loss of focus.
    host->Send(ed->Id(), 0, embedOf(ed->Id(), host->Atom("WM_PROTOCOLS"), 5));
    EXPECT_EQ(ed->win->Pump(256), 1);
    EXPECT_TRUE(ed->events.empty());
  }
}

TEST_F(X11Input, FocusAsksTheEmbedderOnceItIsKnown) {
  auto ed = open();
  // A window apart from the parent, so a request that reaches it shows that the embedder was taken
  // from the message and not from the window tree.
  const uint32_t embedder = host->Make({.map = false});
  const xcb_atom_t xembed = host->Atom("_XEMBED");
  host->Send(ed->Id(), 0, embedOf(ed->Id(), xembed, 0, embedder));  // EMBEDDED_NOTIFY
  ed->win->Pump(256);
  EXPECT_EQ(ed->x->embedder, embedder);
  ed->win->Focus();
  auto ev = host->Wait(XCB_CLIENT_MESSAGE);
  ASSERT_NE(ev, nullptr);
  const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(ev.get());
  EXPECT_EQ(m->window, embedder);
  EXPECT_EQ(m->type, xembed);
  EXPECT_EQ(m->format, 32);
  EXPECT_EQ(m->data.data32[0], 0u);
  EXPECT_EQ(m->data.data32[1], 3u);  // REQUEST_FOCUS
  EXPECT_EQ(m->data.data32[2], 0u);
}

TEST_F(X11Input, CaptureKeepsThePointerAndCanBeRefused) {
  auto ed = open();
  ASSERT_TRUE(ed->win->Capture());
  // Pressed and dragged outside the window: still reported to it.
  host->MoveTo(500, 500);
  host->Fake(XCB_BUTTON_PRESS, 1, 500, 500);
  host->MoveTo(520, 510);
  host->Fake(XCB_BUTTON_RELEASE, 1, 520, 510);
  ASSERT_TRUE(ed->PumpFor(EventPointerUp));
  const Event* move = ed->Last(EventPointerMove);
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->X, 520);
  EXPECT_EQ(move->Y, 510);
  ed->win->ReleaseCapture();
  // Gets the ungrab to the server before the host's next click; otherwise that click could still
  // be caught by the grab.
  ed->win->Pump(0);
  ed->events.clear();
  host->Fake(XCB_BUTTON_PRESS, 1, 520, 510);
  host->Fake(XCB_BUTTON_RELEASE, 1, 520, 510);
  ed->win->Pump(256);
  EXPECT_EQ(ed->Count(EventPointerUp), 0) << "released: the pointer is no longer ours";

  // Another client holds the pointer.
  auto grab = host->reply(xcb_grab_pointer_reply(
      host->c,
      xcb_grab_pointer(host->c, 0, host->screen->root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, 0, 0, 0),
      nullptr));
  ASSERT_TRUE(grab);
  // A refused grab is answered with a reply too, so having one is not enough; the status tells
  // whether the host really holds the pointer.
  ASSERT_EQ(grab->status, XCB_GRAB_STATUS_SUCCESS);
  EXPECT_FALSE(ed->win->Capture());
  xcb_ungrab_pointer(host->c, 0);
  host->Sync();
}

// A grab the window loses is reported once: the host hid the window
// while the pointer was grabbed for a drag. The grab's own comings and
// goings (moving out and back, releasing it, taking it again at once)
// report nothing.
TEST_F(X11Input, ALostGrabIsReportedOnce) {
  auto ed = open({}, InputKeyboard | InputHover);
  host->MoveTo(10, 10);
  host->Fake(XCB_BUTTON_PRESS, 1, 10, 10);
  ASSERT_TRUE(ed->PumpFor(EventPointerDown));
  ASSERT_TRUE(ed->win->Capture());
  // Ends outside the window on purpose: when the grab is released there, the server reports the
  // pointer as gone from the window. That crossing must not be taken for a lost grab, though a new
  // grab is already in place when it is read.
  host->MoveTo(600, 10);
  host->MoveTo(20, 10);
  host->MoveTo(600, 10);
  ed->win->ReleaseCapture();
  ASSERT_TRUE(ed->win->Capture());
  ASSERT_TRUE(ed->PumpFor(EventPointerLeave)) << "the ungrab's crossing";
  ed->win->Pump(256);
  EXPECT_EQ(ed->Count(EventCaptureLost), 0);
  host->MoveTo(20, 10);
  ed->win->Pump(256);
  EXPECT_EQ(ed->Count(EventCaptureLost), 0) << "crossings while grabbed are not reported";

  ed->events.clear();
  // Hiding the parent makes the captured window unviewable, and the server then ends its grab
  // unasked.
  xcb_unmap_window(host->c, parentID);
  host->Sync();
  ASSERT_TRUE(ed->PumpFor(EventCaptureLost));
  // The button has been down since the start of the test. It is let go while the window is hidden,
  // so the release cannot land on it.
  host->Fake(XCB_BUTTON_RELEASE, 1, 20, 10);
  xcb_map_window(host->c, parentID);
  host->Sync();
  // An ordinary crossing in and out, now that no grab is left. It must not report the loss a
  // second time.
  host->MoveTo(30, 10);
  host->MoveTo(600, 10);
  ASSERT_TRUE(ed->PumpFor(EventPointerLeave));
  EXPECT_EQ(ed->Count(EventCaptureLost), 1);
  EXPECT_EQ(ed->events[0].Kind, EventCaptureLost) << "before the crossing that tells it";
}

TEST_F(X11Input, AMappingChangeReloadsTheKeymap) {
  auto ed = open();
  const xcb_setup_t* s = xcb_get_setup(host->c);
  // The last keycode, with what it carries now.
  const uint8_t code = s->max_keycode;
  auto map = host->reply(xcb_get_keyboard_mapping_reply(host->c, xcb_get_keyboard_mapping(host->c, code, 1), nullptr));
  ASSERT_TRUE(map);
  const int per = map->keysyms_per_keycode;
  // Saved before the change, at the full width of the mapping, so that each shift level and group
  // can be put back.
  std::vector<xcb_keysym_t> old(xcb_get_keyboard_mapping_keysyms(map.get()),
                                xcb_get_keyboard_mapping_keysyms(map.get()) + per);
  std::vector<xcb_keysym_t> mine(size_t(per), 0);
  mine[0] = 0xFFC9;  // F12
  // The server tells its clients of the change with a MappingNotify. The pump below must read it
  // before the key arrives, or the key would be looked up in the old map.
  xcb_change_keyboard_mapping(host->c, 1, code, uint8_t(per), mine.data());
  host->Sync();
  ed->win->Pump(256);
  host->Send(ed->Id(), XCB_EVENT_MASK_KEY_PRESS, host->KeyEvent(true, code, 5, ed->Id()));
  ASSERT_TRUE(ed->PumpFor(EventKeyDown));
  EXPECT_EQ(ed->Last(EventKeyDown)->RawKey, 0xFFC9u);
  EXPECT_EQ(ed->Last(EventKeyDown)->Key, KeyF12);
  // The mapping belongs to the server and not to a client, so it would stay changed for every
  // later test.
  xcb_change_keyboard_mapping(host->c, 1, code, uint8_t(per), old.data());
  host->Sync();
}

// The host owns CLIPBOARD and answers each request with `answer`: a
// property type and its bytes, or refusal (type 0).
struct Offer {
  xcb_atom_t type = 0;
  std::string bytes;
  uint8_t format = 8;
};

class X11Clipboard : public X11Input {
 protected:
  void SetUp() override {
    X11Input::SetUp();
    ed = open();
    owner = host->Make({.map = false});
    clipboard = host->Atom("CLIPBOARD");
    utf8 = host->Atom("UTF8_STRING");
    xcb_set_selection_owner(host->c, owner, clipboard, XCB_CURRENT_TIME);
    // The host must own the selection before the editor's first request, which travels over
    // another connection.
    host->Sync();
  }

  // Runs one paste; `offers` answers the requests in turn. Returns the
  // targets the owner was asked for.
  std::vector<xcb_atom_t> paste(const std::vector<Offer>& offers) {
    std::vector<xcb_atom_t> asked;
    ed->events.clear();
    EXPECT_FALSE(ed->x->requestPaste());
    // Noted while the paste is running, because the field is back at 0 once it ends and a test
    // then checks that this window is gone.
    requestor = ed->x->pasteRequestor;
    // Requestor and owner run in one thread, so they take turns: Pump sends a request or reads an
    // answer, then the host answers what has come in, until the result event appears. Blocking on
    // either side would stall both.
    const bool done = eventually([&] {
      ed->win->Pump(256);
      while (xcb_generic_event_t* raw = xcb_poll_for_event(host->c)) {
        xcbPtr<xcb_generic_event_t> e(raw);
        if ((e->response_type & 0x7F) != XCB_SELECTION_REQUEST) continue;
        const auto* r = reinterpret_cast<const xcb_selection_request_event_t*>(e.get());
        asked.push_back(r->target);
        // Requests beyond the end of the list are refused, so a short list cannot leave the editor
        // waiting for an answer.
        const Offer o = asked.size() <= offers.size() ? offers[asked.size() - 1] : Offer{};
        xcb_selection_notify_event_t n;
        std::memset(&n, 0, sizeof n);
        n.response_type = XCB_SELECTION_NOTIFY;
        n.requestor = r->requestor;
        n.selection = r->selection;
        n.target = r->target;
        n.property = XCB_ATOM_NONE;
        // The data is stored before the notification goes out, as the notification tells the
        // requestor to read the property. A refusal writes nothing and leaves the property at
        // None.
        if (o.type != 0) {
          xcb_change_property(host->c, XCB_PROP_MODE_REPLACE, r->requestor, r->property, o.type, o.format,
                              uint32_t(o.bytes.size() / (o.format / 8)), o.bytes.data());
          n.property = r->property;
        }
        host->Send(r->requestor, 0, n);
      }
      return ed->Count(EventClipboard) > 0;
    });
    EXPECT_TRUE(done);
    return asked;
  }

  // Call it only after a paste that has ended: without a clipboard event Last gives null.
  const Event& result() const { return *ed->Last(EventClipboard); }

  std::unique_ptr<Editor> ed;
  uint32_t owner = 0, requestor = 0;
  xcb_atom_t clipboard = 0, utf8 = 0;
};

TEST_F(X11Clipboard, AnOwnerRefusingUtf8IsAskedOnceForLatin1) {
  // The first offer refuses UTF8_STRING and the second answers STRING. Its single byte E9 is é in
  // Latin-1 and must come out as the UTF-8 pair C3 A9.
  const std::vector<xcb_atom_t> asked = paste({Offer{}, Offer{XCB_ATOM_STRING, "\xE9"}});
  EXPECT_EQ(asked, (std::vector<xcb_atom_t>{utf8, XCB_ATOM_STRING}));
  EXPECT_TRUE(result().Ok);
  EXPECT_EQ(result().Text, "\xC3\xA9");
  // The requestor is gone and nothing is pending.
  EXPECT_EQ(ed->x->pasteRequestor, 0u);
  host->Sync();
  // Asking for the attributes of a window that no longer exists gives an error and no reply, so
  // null here proves it was destroyed.
  EXPECT_EQ(host->reply(xcb_get_window_attributes_reply(host->c, xcb_get_window_attributes(host->c, requestor),
                                                        nullptr)),
            nullptr);
}

TEST_F(X11Clipboard, TransfersUpToTheLimitArriveAndOthersFail) {
  // The limit of 65536 bytes is inclusive, and one byte more fails with empty text, not a cut one.
  // A byte that cannot occur in UTF-8, like FF, becomes U+FFFD and the paste still succeeds. The
  // literals are split before "b" because a hex escape would take that letter as a further digit.
  // Text in units other than 8 bits is turned down.
  const struct {
    const char* name;
    std::vector<Offer> offers;
    bool ok;
    std::string text;
  } cases[] = {
      {"UTF-8", {{utf8, "h\xC3\xA9llo"}}, true, "h\xC3\xA9llo"},
      {"UTF-8 with a broken sequence", {{utf8, "a\xFF" "b"}}, true, "a\xEF\xBF\xBD" "b"},
      {"65535 bytes", {{utf8, std::string(65535, 'x')}}, true, std::string(65535, 'x')},
      {"65536 bytes", {{utf8, std::string(65536, 'y')}}, true, std::string(65536, 'y')},
      {"65537 bytes", {{utf8, std::string(65537, 'z')}}, false, ""},
      {"another type", {{XCB_ATOM_INTEGER, "abcd", 32}}, false, ""},
      {"refused twice", {{}, {}}, false, ""},
      {"Latin-1 in 16-bit units", {{}, {XCB_ATOM_STRING, "abcd", 16}}, false, ""},
  };
  // One editor serves all the cases, so a failed paste must leave nothing behind that would block
  // or answer the next one.
  for (const auto& c : cases) {
    paste(c.offers);
    EXPECT_EQ(result().Ok, c.ok) << c.name;
    EXPECT_EQ(result().Text, c.text) << c.name;
    // Each paste gives exactly one result, also when it fails after two refusals.
    EXPECT_EQ(ed->Count(EventClipboard), 1) << c.name;
  }
}

}  // namespace
}  // namespace tessel::native
