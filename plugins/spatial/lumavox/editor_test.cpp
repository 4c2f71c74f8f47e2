// The Lumavox panel on the editor kit, over a fake native window: clicks,
// the pointer grab, the focus ring, host keys, and boxes that follow the
// switches. The frames it presents are checked pixel by pixel where the
// boxes are.
#include "plugins/spatial/lumavox/editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/spatial/lumavox/processor.h"
#include "plugins/spatial/lumavox/switches_testing.h"
#include "tessel/ui/editorkit/testing.h"
#include "tessel/vst3/abi.h"

namespace lumavox {
namespace {

using namespace tessel;
using editorkit::testing::fakeHost;
using editorkit::testing::fakeWindows;
using editorkit::testing::fakeWindowState;

using testing::switches;

// Also builds moves, focus loss and capture loss; the panel does not look at the button for those.
native::Event at(native::EventKind k, double x, double y, native::Button b = native::ButtonLeft) {
  native::Event e;
  e.Kind = k;
  e.X = x;
  e.Y = y;
  e.Button = b;
  return e;
}

native::Event keyEvent(native::EventKind k, native::Key key, uint8_t mods = 0) {
  native::Event e;
  e.Kind = k;
  e.Key = key;
  e.Mods = mods;
  return e;
}

// Both tests ignore alpha.
bool black(image::Color c) { return c.R == 0 && c.G == 0 && c.B == 0; }
bool white(image::Color c) { return c.R == 255 && c.G == 255 && c.B == 255; }

// What a box shows in a 368 × 150 frame.
enum class shows { checked, empty, pressed, focused };

// Reads the state back from pixels, and the order of the tests matters: a pressed box is solid
// black, so it would also pass for black wherever the check mark has ink. It has to be ruled out
// first, then the focus tile, and then the mark is compared.
shows boxShows(const image::RGBA& f, int box) {
  const int32_t x0 = lmxChecks[size_t(box)].MinX, y0 = lmxChecks[size_t(box)].MinY;
  bool solid = true;
  for (int32_t y = y0 + 6; y < y0 + 17; ++y) {
    for (int32_t x = x0 + 1; x < x0 + 12; ++x) solid = solid && black(f.At(x, y));
  }
  if (solid) return shows::pressed;
  // The focus tile's top-left corner is grey.
  const int32_t a = (lmxChecks[size_t(box)].Dy() - 25) / 2;
  if (f.At(x0, y0 + a + 5) == (image::Color{166, 166, 166, 255})) return shows::focused;
  // The two flags ask different things: mark needs black at each '#' of the pattern, clear needs
  // white in the whole square. A half-drawn mark fails both and is reported below.
  bool mark = true, clear = true;
  for (int j = 0; j < lmxCheckMarkSize; ++j) {
    for (int k = 0; k < lmxCheckMarkSize; ++k) {
      image::Color c = f.At(x0 + k + 3, y0 + j + 8);
      if (lmxCheckMark[size_t(j)][k] == '#') mark = mark && black(c);
      clear = clear && white(c);
    }
  }
  EXPECT_TRUE(mark || clear) << "box " << box << " is neither checked nor empty";
  return mark ? shows::checked : shows::empty;
}

class Panel : public ::testing::Test {
 protected:
  // A scale other than 1 is set, and the view resized to match, before Attach opens the window. A
  // failed ASSERT leaves this method but not the test that called it.
  void attach(float scale = 1) {
    view = newLMXEditor(context());
    if (scale != 1) {
      ASSERT_FALSE(dynamic_cast<plugin::ScalableEditor*>(view.get())->SetScaleFactor(scale));
      ASSERT_FALSE(view->Resize(view->InitialSize()));
    }
    ASSERT_FALSE(view->Attach("X11EmbedWindowID", 7));
  }
  // Takes the fake host's context but puts the test's own switches in as the parameters, so edits
  // made by the panel land in access->log.
  plugin::EditorContext context() {
    plugin::EditorContext ctx = host.context();
    ctx.Parameters = plugin::EditorParameters(access);
    return ctx;
  }
  // The window opened last, so attach() has to run first.
  fakeWindowState& win() { return fakes.last(); }
  // Hands one event to the panel as the window would; the handler's answer.
  bool send(const native::Event& e) { return win().window->Dispatch(e); }
  shows box(int i) { return boxShows(win().lastFrame, i); }
  void click(double x, double y) {
    send(at(native::EventPointerDown, x, y));
    send(at(native::EventPointerUp, x, y));
  }
  plugin::EditorInput& input() { return *dynamic_cast<plugin::EditorInput*>(view.get()); }

  // The view is declared last and so destroyed first, while the fake windows, the host and the
  // switches still exist.
  fakeWindows fakes;
  fakeHost host;
  std::shared_ptr<switches> access = std::make_shared<switches>();
  std::unique_ptr<plugin::EditorView> view;
};

TEST_F(Panel, TheBoxesShowTheSwitchesFromTheStart) {
  // Set before attach(), so the empty box comes from the reading done on attachment; no tick has
  // run yet.
  access->set(kLeftSwitch, 0);
  attach();
  EXPECT_EQ(win().lastFrame.Width(), 368);
  EXPECT_EQ(box(0), shows::empty);
  EXPECT_EQ(box(1), shows::checked);
  EXPECT_EQ(fakes.openedSize, (native::Size{368, 150}));
}

TEST_F(Panel, AClickWritesTheOppositeOfTheSwitch) {
  attach();
  EXPECT_TRUE(send(at(native::EventPointerDown, 100, 120)));
  EXPECT_EQ(win().captures, 1);
  EXPECT_EQ(win().focusRequests, 1) << "the click gives the plug-in window the keyboard";
  // The press alone draws the square and writes nothing; the edit waits for the release.
  EXPECT_EQ(box(0), shows::pressed);
  // The release may be at another point than the press, as long as it is in the same box.
  EXPECT_TRUE(send(at(native::EventPointerUp, 150, 130)));
  EXPECT_EQ(win().releases, 1);
  // One click is one complete edit: begin, a single write and end, each with the switch's id. The
  // switch was on, so the value written is 0.
  EXPECT_EQ(access->log, (std::vector<std::string>{"begin 0", "perform 0 0", "end 0"}));
  EXPECT_EQ(access->get(kLeftSwitch), 0.0);
  EXPECT_EQ(box(0), shows::empty);

  access->log.clear();
  click(100, 120);
  EXPECT_EQ(access->log, (std::vector<std::string>{"begin 0", "perform 0 1", "end 0"}));
  EXPECT_EQ(box(0), shows::checked);
  EXPECT_EQ(box(1), shows::checked);
}

TEST_F(Panel, ARefusedEditLeavesTheBoxShowingTheSwitch) {
  attach();
  access->refuseSet = true;
  click(100, 120);
  // With the write refused there is no perform entry, yet the edit that was begun is still ended.
  EXPECT_EQ(access->log, (std::vector<std::string>{"begin 0", "end 0"}));
  EXPECT_EQ(access->get(kLeftSwitch), 1.0);
  EXPECT_EQ(box(0), shows::checked) << "before any tick";
  access->refuseSet = false;
  access->log.clear();
  click(100, 120);
  EXPECT_EQ(access->log, (std::vector<std::string>{"begin 0", "perform 0 0", "end 0"}));
  EXPECT_EQ(box(0), shows::empty);
}

TEST_F(Panel, AReleaseOutsideThePressedBoxActivatesNothing) {
  attach();
  send(at(native::EventPointerDown, 100, 120));
  // Out of the box and back in: the square follows the pointer.
  EXPECT_TRUE(send(at(native::EventPointerMove, 170, 130)));
  // The press is still held here; the square is drawn only while the pointer is inside the box
  // that was pressed.
  EXPECT_EQ(box(0), shows::checked);
  // Positions are cut to whole pixels, so (162.9, 135.9) counts as (162, 135), the last pixel in
  // the Left box.
  EXPECT_TRUE(send(at(native::EventPointerMove, 162.9, 135.9)));
  EXPECT_EQ(box(0), shows::pressed);
  EXPECT_TRUE(send(at(native::EventPointerUp, 170, 130)));
  EXPECT_TRUE(access->log.empty());
  EXPECT_EQ(box(0), shows::checked);
  EXPECT_EQ(win().releases, 1);
  EXPECT_FALSE(send(at(native::EventPointerMove, 100, 120))) << "no press any more";
}

TEST_F(Panel, OnlyALeftPressOnABoxGrabs) {
  attach();
  struct Case {
    double x, y;
    native::Button b;
  } ignored[] = {{100, 120, native::ButtonRight}, {180, 120, native::ButtonLeft}, {163, 120, native::ButtonLeft},
                 {100, 136, native::ButtonLeft}};
  // A wrong button, a point between the boxes, and the first column and row past the Left box: x
  // 163 and y 136 are already outside.
  for (const Case& c : ignored) EXPECT_FALSE(send(at(native::EventPointerDown, c.x, c.y, c.b))) << c.x << "," << c.y;
  EXPECT_EQ(win().captures, 0);
  // (200, 137) is inside the Right box.
  EXPECT_TRUE(send(at(native::EventPointerDown, 200, 137)));
  EXPECT_EQ(box(1), shows::pressed);
  EXPECT_FALSE(send(at(native::EventPointerDown, 100, 120))) << "a press is in progress";
  win().captureOK = false;
  // Ends the Right press outside its box, so no press is in progress and the next refusal can come
  // only from the grab.
  send(at(native::EventPointerUp, 0, 0));
  EXPECT_FALSE(send(at(native::EventPointerDown, 100, 120))) << "the grab was refused";
  // The grab is asked for before the panel changes its own state, so a refusal leaves nothing
  // drawn as pressed.
  EXPECT_EQ(box(0), shows::checked);
}

TEST_F(Panel, TabMovesTheFocusRingAndSpaceGoesToTheHost) {
  attach();
  EXPECT_TRUE(send(keyEvent(native::EventKeyDown, native::KeyTab)));
  // The key-up is used too, but moves nothing: the ring is still on Left below.
  EXPECT_TRUE(send(keyEvent(native::EventKeyUp, native::KeyTab)));
  EXPECT_EQ(box(0), shows::focused);
  EXPECT_EQ(box(1), shows::checked);
  // The dotted ring: inverted white is black on the ring's top row.
  EXPECT_TRUE(black(win().lastFrame.At(114 + 2, 112)));
  EXPECT_TRUE(white(win().lastFrame.At(114 + 1, 112)));
  // With a focus already set, Tab goes to the other box; a further one would return to Left.
  send(keyEvent(native::EventKeyDown, native::KeyTab));
  EXPECT_EQ(box(0), shows::checked);
  EXPECT_EQ(box(1), shows::focused);

  // Space does not switch; it is not used, so the window gives it back to
  // the host.
  EXPECT_FALSE(send(keyEvent(native::EventKeyDown, native::KeySpace)));
  EXPECT_FALSE(send(keyEvent(native::EventKeyUp, native::KeySpace)));
  EXPECT_TRUE(access->log.empty());
  EXPECT_FALSE(send(keyEvent(native::EventKeyDown, native::KeyEnter)));

  // Losing the focus forgets which box had the ring, so the next Tab starts afresh instead of
  // moving on from Right.
  send(at(native::EventFocusOut, 0, 0));
  EXPECT_EQ(box(1), shows::checked);
  EXPECT_TRUE(send(keyEvent(native::EventKeyDown, native::KeyTab, native::ModShift)));
  EXPECT_EQ(box(1), shows::focused) << "Shift+Tab with no focus starts at Right";
  send(at(native::EventFocusOut, 0, 0));
  // BackTab carries its direction itself and needs no Shift modifier.
  send(keyEvent(native::EventKeyDown, native::KeyBackTab));
  EXPECT_EQ(box(1), shows::focused);
}

TEST_F(Panel, HostKeysAreIgnoredAfterAClickUntilFocusGoes) {
  attach();
  EXPECT_TRUE(input().OnKey({0, vst3::KEY_TAB, 0}, true));
  EXPECT_EQ(box(0), shows::focused);
  // Tab is recognised by its character, 9, as well as by its key code.
  EXPECT_TRUE(input().OnKey({9, 0, 0}, false));
  EXPECT_FALSE(input().OnKey({0, vst3::KEY_SPACE, 0}, true));
  EXPECT_FALSE(input().OnKey({'a', 0, 0}, true));
  // The click gives the window its own key events, and from then on host keys are turned down so
  // that no key acts twice.
  click(210, 120);
  EXPECT_FALSE(input().OnKey({0, vst3::KEY_TAB, 0}, true)) << "the window has the keys now";
  send(at(native::EventFocusOut, 0, 0));
  // The host's Shift modifier is translated too, so this starts at Right. From Left a plain Tab
  // would have given the same box, but the focus was cleared just before.
  EXPECT_TRUE(input().OnKey({0, vst3::KEY_TAB, vst3::kShiftKey}, true));
  EXPECT_EQ(box(1), shows::focused);
}

TEST_F(Panel, FocusLossDuringAPressReleasesEverything) {
  attach();
  send(keyEvent(native::EventKeyDown, native::KeyTab));
  send(at(native::EventPointerDown, 100, 120));
  EXPECT_EQ(box(0), shows::pressed);
  EXPECT_FALSE(send(at(native::EventFocusOut, 0, 0)));
  EXPECT_EQ(win().releases, 1);
  // Plain checked, not focused: the ring from the earlier Tab is gone along with the press.
  EXPECT_EQ(box(0), shows::checked);
  EXPECT_TRUE(access->log.empty());
  // A late release finds no press and must not start an edit.
  send(at(native::EventPointerUp, 100, 120));
  EXPECT_TRUE(access->log.empty()) << "the press was over";
  // Capture loss likewise.
  send(at(native::EventPointerDown, 100, 120));
  EXPECT_FALSE(send(at(native::EventCaptureLost, 0, 0)));
  EXPECT_EQ(box(0), shows::checked);
}

TEST_F(Panel, TheBoxesFollowChangesMadeElsewhereAtTheNextTick) {
  attach();
  // Attaching has already painted, so the counts below are taken relative to this one.
  const int presents = win().presents;
  host.tick();
  EXPECT_EQ(win().presents, presents) << "an idle tick paints nothing";
  access->set(kLeftSwitch, 0.0);  // host automation, a state load, setParamNormalized ...
  host.tick();
  EXPECT_EQ(win().presents, presents + 1);
  EXPECT_EQ(box(0), shows::empty);
  EXPECT_EQ(box(1), shows::checked) << "only the switch that changed";
  host.tick();
  EXPECT_EQ(win().presents, presents + 1) << "the change is painted once";
  access->set(kLeftSwitch, 0.5);  // 0.5 and above is on
  // Just under the threshold, so Right turns off, while exactly 0.5 turns Left on.
  access->set(kRightSwitch, 0.49);
  host.tick();
  EXPECT_EQ(win().presents, presents + 2) << "both changes in one paint";
  EXPECT_EQ(box(0), shows::checked);
  EXPECT_EQ(box(1), shows::empty);
  // A click then writes the opposite of what the switch holds, and the box
  // shows what was written.
  click(210, 120);
  // The switch held 0.49, which reads as off, so the click writes 1.
  EXPECT_EQ(access->log, (std::vector<std::string>{"begin 1", "perform 1 1", "end 1"}));
  EXPECT_EQ(access->get(kRightSwitch), 1.0);
  EXPECT_EQ(box(1), shows::checked);
  EXPECT_EQ(box(0), shows::checked);
}

TEST_F(Panel, AtScaleTwoEveryLogicalPixelIsABlock) {
  attach(2);
  EXPECT_EQ(win().presentedSize, (native::Size{368, 150})) << "painted once, at the panel's own size";
  const image::RGBA& f = win().lastFrame;
  // The panel hands over 368 × 150 and the window doubles it, so lastFrame is the scaled picture.
  ASSERT_EQ(f.Width(), 736);
  ASSERT_EQ(f.Height(), 300);
  // The top-right pixel of Left's check mark at (105, 119), and white left
  // of it at (104, 119).
  for (int dy = 0; dy < 2; ++dy) {
    for (int dx = 0; dx < 2; ++dx) {
      // Logical pixel (105, 119) covers x 210 and 211, y 238 and 239.
      EXPECT_TRUE(black(f.At(2 * 105 + dx, 2 * 119 + dy)));
      EXPECT_TRUE(white(f.At(2 * 104 + dx, 2 * 119 + dy)));
    }
  }
  // Pointer positions arrive in logical units: a press at window pixel
  // (200, 240) is logical (100, 120), on the Left box.
  win().queue.push_back(at(native::EventPointerDown, 200, 240));
  // The tick takes the queued event from the window, unlike send(), which hands it over directly
  // in logical units.
  host.tick();
  EXPECT_EQ(win().captures, 1);
}

}  // namespace
}  // namespace lumavox
