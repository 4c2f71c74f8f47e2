// A panel of controls on the editor kit, over the kit's fake window and
// host: bindings checked when the editor is made, pointer, wheel and key
// input routed to the controls, the focus, the gestures the host receives,
// following values set elsewhere, repainting only on a change, and meters
// reading their feed only while shown.
#include "tessel/ui/controls/panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tessel/feed/levels.h"
#include "tessel/ui/controls/fake_params_test.h"
#include "tessel/ui/controls/knob.h"
#include "tessel/ui/controls/label.h"
#include "tessel/ui/controls/meter.h"
#include "tessel/ui/controls/switch.h"
#include "tessel/ui/editorkit/testing.h"
#include "tessel/vst3/abi.h"

namespace tessel::controls {
namespace {

using draw::Rect;
using plugin::EditorSize;
using testing::kGain;
using testing::kLocked;
using testing::kMode;
using testing::kMute;

constexpr const char* kX11 = "X11EmbedWindowID";

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instance = std::make_shared<testing::fakeInstance>();
    panel = std::make_shared<Panel>(EditorSize{300, 150});
    panel->SetClock([this] { return clock; });
    title = &panel->Add<Label>("Title", Rect{0, 0, 300, 20});
    gain = &panel->Add<Knob>(kGain, Rect{10, 20, 80, 100});
    mode = &panel->Add<Knob>(kMode, Rect{100, 20, 80, 100});
    mute = &panel->Add<Switch>(kMute, Rect{190, 20, 60, 24});
    locked = &panel->Add<Knob>(kLocked, Rect{190, 50, 60, 90});
    meter = &panel->Add<Meter>(levels.NewReader(), Rect{260, 20, 36, 120});
  }
  plugin::EditorContext context() {
    plugin::EditorContext ctx = host.context();
    ctx.Parameters = plugin::EditorParameters(instance);
    return ctx;
  }
  void open() {
    auto v = New(context(), panel);
    ASSERT_TRUE(v) << v.error().Message();
    view = std::move(*v);
    ASSERT_FALSE(view->Attach(kX11, 1));
  }
  // An event through the window, as the X11 layer hands it over: the kit's
  // answer.
  bool send(native::Event e) { return fakes.last().window->Dispatch(e); }
  bool pointer(native::EventKind k, double x, double y, int clicks = 1, uint8_t mods = 0) {
    native::Event e;
    e.Kind = k;
    e.X = x;
    e.Y = y;
    e.Button = k == native::EventPointerMove ? native::ButtonNone : native::ButtonLeft;
    e.Clicks = k == native::EventPointerMove ? 0 : clicks;
    e.Mods = mods;
    return send(e);
  }
  bool click(double x, double y, int clicks = 1) {
    const bool used = pointer(native::EventPointerDown, x, y, clicks);
    pointer(native::EventPointerUp, x, y, clicks);
    return used;
  }
  bool wheel(double x, double y, double steps) {
    native::Event e;
    e.Kind = native::EventWheel;
    e.X = x;
    e.Y = y;
    e.WheelY = steps;
    e.Clicks = 1;
    return send(e);
  }
  bool key(native::Key k, bool down = true, uint8_t mods = 0) {
    native::Event e;
    e.Kind = down ? native::EventKeyDown : native::EventKeyUp;
    e.Key = k;
    e.Mods = mods;
    return send(e);
  }
  // A key pressed and released: whether the press was used.
  bool type(native::Key k, uint8_t mods = 0) {
    const bool used = key(k, true, mods);
    key(k, false, mods);
    return used;
  }
  bool hostKey(int16_t code, int16_t mods = 0) {
    auto* in = dynamic_cast<plugin::EditorInput*>(view.get());
    const bool used = in->OnKey({0, code, mods}, true);
    in->OnKey({0, code, mods}, false);
    return used;
  }
  void tick() {
    clock += 0.016;
    host.tick();
  }

  editorkit::testing::fakeWindows fakes;
  editorkit::testing::fakeHost host;
  std::shared_ptr<testing::fakeInstance> instance;
  feed::Levels levels{2};
  std::shared_ptr<Panel> panel;
  std::unique_ptr<plugin::EditorView> view;
  double clock = 100;
  Label* title = nullptr;
  Knob *gain = nullptr, *mode = nullptr, *locked = nullptr;
  Switch* mute = nullptr;
  Meter* meter = nullptr;
};

using Log = std::vector<std::string>;

TEST_F(PanelTest, BindingsToMissingParametersAreAnErrorWhenTheEditorIsMade) {
  panel->Add<Knob>(9, Rect{5, 5, 40, 40});
  panel->Add<Switch>(12, Rect{5, 50.5, 40, 20});
  auto v = New(context(), panel);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().Message(),
            "controls: knob 7 (at 5,5) is bound to parameter 9, which the plug-in does not have\n"
            "controls: switch 8 (at 5,50.5) is bound to parameter 12, which the plug-in does not have");
  EXPECT_EQ(fakes.opens, 0);
  EXPECT_EQ(New(context(), nullptr).error().Message(), "controls: no panel");
  EXPECT_FALSE(Panel({10, 10}).Check(plugin::EditorParameters(instance)));
}

// A press on a knob begins the gesture; each step of the pointer upward
// raises it by Range per unit (Fine with Shift) from where the press
// began, clamped at the end without drift; the release ends it.
TEST_F(PanelTest, AKnobDragIsOneGestureThatFollowsThePointer) {
  open();
  EXPECT_EQ(gain->Text(), "0.0 dB");
  const double start = 60.0 / 72;
  EXPECT_TRUE(pointer(native::EventPointerDown, 50, 70));
  EXPECT_EQ(fakes.last().captures, 1);
  pointer(native::EventPointerMove, 50, 60);
  pointer(native::EventPointerMove, 50, 45);
  EXPECT_NEAR(instance->get(kGain), start + 25.0 / 200, 1e-12);
  EXPECT_EQ(gain->Text(), "9.0 dB") << "the text follows at once";
  pointer(native::EventPointerMove, 50, -500);  // past the top
  EXPECT_EQ(instance->get(kGain), 1);
  pointer(native::EventPointerMove, 50, 70);  // back where it began
  EXPECT_NEAR(instance->get(kGain), start, 1e-12);
  pointer(native::EventPointerMove, 50, 20, 0, native::ModShift);  // on from there, fine
  EXPECT_NEAR(instance->get(kGain), start + 50.0 / 2000, 1e-12);
  pointer(native::EventPointerUp, 50, 20);
  EXPECT_EQ(fakes.last().releases, 1);
  EXPECT_EQ(instance->gestures(), (Log{"begin 0", "perform 0", "end 0"}));
  EXPECT_EQ(instance->performs(), 5u);
  // Motion after the release edits nothing.
  pointer(native::EventPointerMove, 50, 0);
  EXPECT_EQ(instance->performs(), 5u);
}

// A double click sets the default, in a gesture of its own; the wheel and
// Up and Down move by a step of a stepped parameter or 1 % of a
// continuous one, one gesture each; what no control uses goes back.
TEST_F(PanelTest, DoubleClickWheelAndKeys) {
  open();
  instance->set(kGain, 0.25);
  click(50, 70);
  click(50, 70, 2);
  EXPECT_EQ(instance->log, (Log{"begin 0", "end 0", "begin 0", "perform 0 0.833333", "end 0"}));
  instance->log.clear();
  EXPECT_TRUE(wheel(140, 70, 1));
  EXPECT_TRUE(wheel(140, 70, -2));
  EXPECT_TRUE(wheel(50, 70, 1));
  EXPECT_FALSE(wheel(150, 5, 1)) << "the title takes no wheel";
  EXPECT_FALSE(wheel(220, 100, 1)) << "a read-only parameter does not move";
  EXPECT_EQ(instance->log, (Log{"begin 1", "perform 1 0.750000", "end 1", "begin 1", "perform 1 0.250000", "end 1",
                                "begin 0", "perform 0 0.843333", "end 0"}));
  instance->log.clear();
  // The last click gave the gain knob the focus.
  EXPECT_TRUE(type(native::KeyUp));
  EXPECT_TRUE(type(native::KeyDown));
  EXPECT_TRUE(type(native::KeyDown));
  EXPECT_FALSE(type(native::KeySpace));
  EXPECT_FALSE(type(native::KeyLeft));
  EXPECT_FALSE(type(native::KeyEnter));
  EXPECT_EQ(instance->log, (Log{"begin 0", "perform 0 0.853333", "end 0", "begin 0", "perform 0 0.843333", "end 0",
                                "begin 0", "perform 0 0.833333", "end 0"}));
}

// Tab and Shift+Tab go through the controls that take the keyboard, in
// the order they were added, round and round; the focused switch takes
// Return. The ring shows once keys are used and goes with a click.
TEST_F(PanelTest, TabMovesTheFocusThroughTheControlsInOrder) {
  open();
  std::vector<const Control*> seen;
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(type(native::KeyTab));
    seen.push_back(panel->Focused());
  }
  EXPECT_EQ(seen, (std::vector<const Control*>{gain, mode, mute, gain}));
  EXPECT_TRUE(type(native::KeyTab, native::ModShift));
  EXPECT_EQ(panel->Focused(), mute);
  EXPECT_TRUE(type(native::KeyBackTab));
  EXPECT_EQ(panel->Focused(), mode);
  EXPECT_TRUE(type(native::KeyBackTab));
  EXPECT_TRUE(type(native::KeyBackTab));
  EXPECT_EQ(panel->Focused(), mute) << "backward past the first";
  EXPECT_TRUE(type(native::KeyEnter));
  EXPECT_EQ(instance->log, (Log{"begin 2", "perform 2 1.000000", "end 2"}));
  // A panel with nothing to focus gives Tab back.
  auto bare = std::make_shared<Panel>(EditorSize{100, 100});
  bare->Add<Label>("Only text", Rect{0, 0, 100, 20});
  auto v = New(context(), bare);
  ASSERT_TRUE(v);
  ASSERT_FALSE((*v)->Attach(kX11, 2));
  EXPECT_FALSE(type(native::KeyTab));
}

// The host's key calls reach the panel until a click gives the editor's
// window the keyboard; after that its keys come through the window (and
// a host that passes them on does not have them used twice), until the
// window loses the focus.
TEST_F(PanelTest, HostKeysUntilAClickGivesTheWindowTheKeyboard) {
  open();
  EXPECT_TRUE(hostKey(vst3::KEY_TAB));
  EXPECT_EQ(panel->Focused(), gain);
  EXPECT_TRUE(hostKey(vst3::KEY_TAB, vst3::kShiftKey));
  EXPECT_EQ(panel->Focused(), mute);
  EXPECT_TRUE(hostKey(vst3::KEY_RETURN));
  EXPECT_FALSE(hostKey(vst3::KEY_SPACE));
  EXPECT_FALSE(hostKey(vst3::KEY_F1));
  EXPECT_EQ(instance->log, (Log{"begin 2", "perform 2 1.000000", "end 2"}));
  click(140, 70);
  EXPECT_EQ(fakes.last().focusRequests, 1);
  EXPECT_EQ(panel->Focused(), mode);
  EXPECT_FALSE(hostKey(vst3::KEY_UP));
  EXPECT_TRUE(type(native::KeyUp));
  dynamic_cast<plugin::EditorInput*>(view.get())->OnFocus(false);
  EXPECT_EQ(panel->Focused(), nullptr);
  EXPECT_TRUE(hostKey(vst3::KEY_TAB));
}

// A click writes the opposite of what the parameter holds at that moment
// (not of what was shown); a press that leaves the switch, or another
// button, writes nothing.
TEST_F(PanelTest, ASwitchClickWritesTheOppositeOfTheValueNow) {
  open();
  EXPECT_FALSE(mute->On());
  instance->set(kMute, 1);  // automation, not yet seen by a tick
  EXPECT_TRUE(click(220, 30));
  EXPECT_EQ(instance->log, (Log{"begin 2", "perform 2 0.000000", "end 2"}));
  instance->log.clear();
  pointer(native::EventPointerDown, 220, 30);
  pointer(native::EventPointerMove, 220, 90);
  pointer(native::EventPointerUp, 220, 90);
  native::Event right;
  right.Kind = native::EventPointerDown;
  right.X = 220;
  right.Y = 30;
  right.Button = native::ButtonRight;
  EXPECT_FALSE(send(right));
  EXPECT_TRUE(instance->log.empty());
  EXPECT_EQ(fakes.last().captures, fakes.last().releases);
}

// Values set elsewhere show within a tick; a tick with nothing changed,
// and motion within one control, paint nothing.
TEST_F(PanelTest, ValuesFromElsewhereShowWithinATickAndIdleTicksPaintNothing) {
  open();
  auto& w = fakes.last();
  for (int i = 0; i < 3; ++i) tick();
  const int painted = w.presents;
  for (int i = 0; i < 10; ++i) tick();
  EXPECT_EQ(w.presents, painted);
  instance->set(kGain, 0.5);
  instance->set(kMode, 1);
  tick();
  EXPECT_EQ(w.presents, painted + 1);
  EXPECT_EQ(gain->Text(), "-24.0 dB");
  EXPECT_EQ(mode->Text(), "4");
  pointer(native::EventPointerMove, 40, 60);
  EXPECT_EQ(panel->Hovered(), gain);
  EXPECT_EQ(w.presents, painted + 2);
  pointer(native::EventPointerMove, 45, 65);
  pointer(native::EventPointerMove, 5, 140);  // off every control
  EXPECT_EQ(panel->Hovered(), nullptr);
  EXPECT_EQ(w.presents, painted + 3);
}

// A control whose parameter is gone (an instance that went away) is not
// drawn and takes no input; the panel goes on.
TEST_F(PanelTest, AControlWhoseParameterIsGoneDrawsNothingAndTakesNoInput) {
  open();
  const auto colourAt = [&](int x, int y) { return fakes.last().lastFrame.At(x, y); };
  const image::Color background = panel->Style().Background;
  EXPECT_FALSE(colourAt(50, 70) == background) << "the knob is drawn";
  instance->gone = true;
  tick();
  EXPECT_FALSE(gain->Usable());
  EXPECT_EQ(colourAt(50, 70), background);
  EXPECT_EQ(colourAt(220, 30), background);
  EXPECT_FALSE(pointer(native::EventPointerDown, 50, 70));
  EXPECT_FALSE(wheel(50, 70, 1));
  EXPECT_FALSE(type(native::KeyTab));
  EXPECT_TRUE(instance->log.empty());
  instance->gone = false;
  tick();
  EXPECT_TRUE(gain->Usable());
}

// The pointer grab or the focus lost in the middle of a drag ends the
// gesture with one EndEdit; later motion and the release send nothing.
TEST_F(PanelTest, ALostGrabOrFocusMidDragEndsTheGestureOnce) {
  open();
  for (native::EventKind lost : {native::EventCaptureLost, native::EventFocusOut}) {
    SCOPED_TRACE(lost);
    instance->log.clear();
    pointer(native::EventPointerDown, 50, 70);
    pointer(native::EventPointerMove, 50, 60);
    native::Event e;
    e.Kind = lost;
    send(e);
    EXPECT_EQ(panel->Pressed(), nullptr);
    pointer(native::EventPointerMove, 50, 30);
    pointer(native::EventPointerUp, 50, 30);
    EXPECT_EQ(instance->log.size(), 3u);
    EXPECT_EQ(instance->gestures(), (Log{"begin 0", "perform 0", "end 0"}));
  }
}

// A label that counts its paints.
class countingLabel final : public Label {
 public:
  using Label::Label;
  void Paint(draw::Canvas& c, const Style& s, State st) override {
    ++paints;
    Label::Paint(c, s, st);
  }
  int paints = 0;
};

// After a change only the controls it touched are painted again, over
// their part of the frame the kit keeps, and the frame is then what a whole
// paint of the panel as it is gives.
TEST_F(PanelTest, OnlyWhatChangedIsPaintedAgain) {
  auto& far = panel->Add<countingLabel>("Far away", Rect{110, 134, 60, 14});
  open();
  tick();
  const int before = far.paints;
  // A whole paint of another panel like this one, on the same parameters.
  const auto whole = [&](std::optional<std::pair<double, double>> at = std::nullopt) {
    editorkit::testing::fakeWindows others;
    editorkit::testing::fakeHost otherHost;
    feed::Levels quiet{2};
    auto p = std::make_shared<Panel>(EditorSize{300, 150});
    p->Add<Label>("Title", Rect{0, 0, 300, 20});
    p->Add<Knob>(kGain, Rect{10, 20, 80, 100});
    p->Add<Knob>(kMode, Rect{100, 20, 80, 100});
    p->Add<Switch>(kMute, Rect{190, 20, 60, 24});
    p->Add<Knob>(kLocked, Rect{190, 50, 60, 90});
    p->Add<Meter>(quiet.NewReader(), Rect{260, 20, 36, 120});
    p->Add<Label>("Far away", Rect{110, 134, 60, 14});
    plugin::EditorContext ctx = otherHost.context();
    ctx.Parameters = plugin::EditorParameters(instance);
    auto v = New(std::move(ctx), p);
    EXPECT_TRUE(v);
    EXPECT_FALSE((*v)->Attach(kX11, 7));
    if (at) {
      native::Event move;
      move.Kind = native::EventPointerMove;
      move.X = at->first;
      move.Y = at->second;
      others.last().window->Dispatch(move);
    }
    return others.last().lastFrame;
  };
  const auto same = [](const image::RGBA& a, const image::RGBA& b) {
    return std::equal(a.Pix().begin(), a.Pix().end(), b.Pix().begin(), b.Pix().end());
  };
  instance->set(kMode, 1);
  tick();
  EXPECT_EQ(far.paints, before) << "the mode knob changed, not the label";
  EXPECT_TRUE(same(fakes.last().lastFrame, whole()));
  instance->set(kGain, 0.1);
  instance->set(kMute, 1);
  tick();
  EXPECT_TRUE(same(fakes.last().lastFrame, whole()));
  pointer(native::EventPointerMove, 220, 30);  // hover on the switch
  EXPECT_TRUE(same(fakes.last().lastFrame, whole({{220, 30}})));
  EXPECT_FALSE(same(fakes.last().lastFrame, whole())) << "hover is drawn";
  pointer(native::EventPointerMove, 50, 70);  // from the switch to the gain knob
  EXPECT_TRUE(same(fakes.last().lastFrame, whole({{50, 70}})));
  EXPECT_EQ(far.paints, before);
}

// A host that gives the editor a window of another shape than the panel's
// (without asking the constraint) sees the panel at the largest size that
// fits, centred on its background, and presses where it shows it.
TEST_F(PanelTest, AWindowOfAnotherShapeShowsThePanelUnstretched) {
  auto v = New(context(), panel, {.Constrain = editorkit::AspectRange({300, 150}, {1200, 600})});
  ASSERT_TRUE(v);
  view = std::move(*v);
  ASSERT_FALSE(view->Attach(kX11, 1));
  const image::RGBA plain = fakes.last().lastFrame;
  ASSERT_FALSE(view->Resize({900, 150}));  // three times as wide
  const image::RGBA& wide = fakes.last().lastFrame;
  ASSERT_EQ(wide.Width(), 900);
  const image::Color background = panel->Style().Background;
  int wrong = 0;
  for (int32_t y = 0; y < 150; ++y) {
    for (int32_t x = 0; x < 900; ++x) {
      const image::Color want = x < 300 || x >= 600 ? background : plain.At(x - 300, y);
      wrong += !(wide.At(x, y) == want);
    }
  }
  EXPECT_EQ(wrong, 0) << "the panel at scale 1 between two bars of background";
  // A change painted again in the wide frame lands where the panel is:
  // the same pixels as the panel's shape painted whole with it.
  instance->set(kMode, 0.25);
  tick();
  const image::RGBA changed = fakes.last().lastFrame;
  ASSERT_FALSE(view->Resize({300, 150}));
  const image::RGBA& whole = fakes.last().lastFrame;
  wrong = 0;
  for (int32_t y = 0; y < 150; ++y) {
    for (int32_t x = 0; x < 900; ++x) {
      const image::Color want = x < 300 || x >= 600 ? background : whole.At(x - 300, y);
      wrong += !(changed.At(x, y) == want);
    }
  }
  EXPECT_EQ(wrong, 0) << "the changed knob in place";
  ASSERT_FALSE(view->Resize({900, 150}));
  // The kit's positions follow the window's shape; the panel's do not.
  EXPECT_TRUE(click(300 + 140, 70));
  EXPECT_EQ(panel->Focused(), mode);
  EXPECT_FALSE(click(150, 70)) << "a bar beside the panel";
  ASSERT_FALSE(view->Resize({300, 150}));
  EXPECT_TRUE(click(50, 70));
  EXPECT_EQ(panel->Focused(), gain) << "back to the panel's shape";
}

// A meter reads its feed only while the view is attached, shows the peaks
// with their ballistics on the panel's clock, and a click on it clears its
// clip marks.
TEST_F(PanelTest, MetersReadTheirFeedWhileShownAndAClickClearsTheClips) {
  std::vector<float> left(256, 0.0f), right(256, 0.0f);
  left[7] = 1.5f;    // +3.5 dBFS: clips
  right[9] = -0.5f;  // -6 dBFS
  const std::span<float> block[2] = {left, right};
  EXPECT_FALSE(levels.HasReaders()) << "not before the view is shown";
  open();
  EXPECT_TRUE(levels.HasReaders());
  levels.Publish(block, 256);
  tick();
  ASSERT_EQ(meter->Models().size(), 2u);
  EXPECT_TRUE(meter->Models()[0].Clipped());
  EXPECT_FALSE(meter->Models()[1].Clipped());
  EXPECT_NEAR(meter->Models()[1].Level(), -6.0206, 1e-3);
  // No blocks: the meter waits through the gap, then falls at 20 dB/s.
  clock += 0.5;
  host.tick();
  EXPECT_NEAR(meter->Models()[1].Level(), -6.0206 - 20 * 0.3, 1e-3);
  const int painted = fakes.last().presents;
  EXPECT_TRUE(click(278, 80));
  EXPECT_FALSE(meter->Models()[0].Clipped());
  EXPECT_GT(fakes.last().presents, painted);
  EXPECT_TRUE(instance->log.empty()) << "no parameter is edited";
  view->Remove();
  EXPECT_FALSE(levels.HasReaders());
  ASSERT_FALSE(view->Attach(kX11, 1));
  EXPECT_TRUE(levels.HasReaders());
  EXPECT_FALSE(meter->Models()[1].Level() > -60) << "shown afresh";
}

}  // namespace
}  // namespace tessel::controls
