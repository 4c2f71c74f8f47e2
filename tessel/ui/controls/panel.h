#pragma once

// A panel of controls: the content the editor kit hosts, made of knobs,
// switches, meters and labels (or controls of a product's own) that a
// product places in logical units and styles with its look.
//
//   auto panel = std::make_shared<tessel::controls::Panel>(tessel::plugin::EditorSize{480, 240}, myStyle);
//   panel->Add<tessel::controls::Label>("My Plug-in", tessel::draw::Rect{16, 8, 200, 24},
//                                       tessel::controls::LabelOptions{.Role = tessel::controls::TextRole::Title});
//   panel->Add<tessel::controls::Knob>(kGain, tessel::draw::Rect{20, 40, 90, 110});
//   panel->Add<tessel::controls::Switch>(kMute, tessel::draw::Rect{130, 80, 70, 26});
//   panel->Add<tessel::controls::Meter>(levels.NewReader(), tessel::draw::Rect{220, 40, 40, 180});
//   return tessel::Must(tessel::controls::New(std::move(context), panel, options));
//
// Layout: controls stay where the product puts them, in the panel's
// logical size. A host's content scale and a window the host resizes
// scale the whole panel (the kit's frame scale), so the layout is the same
// at every size and the vector drawing is sharp at each. A window of
// another shape than the panel's (a host that resizes without asking the
// constraint: Ardour does for a window resized from outside) shows the
// panel at the largest size that fits, centred on its background, never
// stretched.
//
// Input:
// - A left press goes to the control under the pointer (the one added
//   last, where they overlap); it holds the pointer until the release, and
//   a focusable control takes the keyboard focus (the editor's window asks
//   for the keyboard, so Tab and arrows reach it).
// - Hover (the control under the pointer) and the focus are drawn; the
//   focus ring shows once keys are in use (Tab, or a key a control used).
// - Tab and Shift+Tab move the focus through the focusable controls in the
//   order they were added; the focused control gets the keys. Every key
//   the panel does not use goes back to the host: from the editor's window
//   the native layer sends it on; from the host's own key calls it is
//   answered as not handled. After a click gave the window the keyboard,
//   host key calls are ignored (they would be the same keys again), until
//   the window loses the focus.
// - Each edit is one gesture (BeginEdit, PerformEdit per step, EndEdit) of
//   the panel's one ParamDrag, which the kit ends when the pointer grab or
//   the focus is lost or the view goes.
//
// Every tick the controls follow their parameters and feeds; the panel
// repaints when one of them changed (and after input that changed what is
// shown), never on an idle tick, and then only the controls that changed
// (with what lies under and over them), on whole device pixels of the
// frame the kit keeps: the same pixels a whole paint gives.
//
// One panel is the content of one editor view: make a new one in each
// CreateEditor.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tessel/core/result.h"
#include "tessel/plugin/editor.h"
#include "tessel/ui/controls/control.h"
#include "tessel/ui/controls/style.h"
#include "tessel/ui/editorkit/kit.h"

namespace tessel::controls {

class Panel : public editorkit::Content,
              public editorkit::Attacher,
              public editorkit::Ticker,
              public editorkit::HostKeys {
 public:
  explicit Panel(plugin::EditorSize size, controls::Style style = DefaultStyle());
  ~Panel() override;

  // Adds a control, painted after (over) those added before; returns it.
  template <class C, class... Args>
  C& Add(Args&&... args) {
    auto c = std::make_unique<C>(std::forward<Args>(args)...);
    C& ref = *c;
    add(std::move(c));
    return ref;
  }
  Control& Add(std::unique_ptr<Control> c);

  const controls::Style& Style() const noexcept { return style_; }
  const std::vector<std::unique_ptr<Control>>& Controls() const noexcept { return controls_; }

  // Every control bound to a parameter the plug-in does not have, as one
  // error: "controls: knob 3 (at 20,40) is bound to parameter 9, which the
  // plug-in does not have", the controls counted from 1 in the order
  // added. No error when every binding holds.
  Error Check(const plugin::EditorParameters& params) const;

  // The clock meters fall by, in seconds; steady_clock unless set (tests).
  void SetClock(std::function<double()> now);

  // For tests: the control with the keyboard focus, the one under the
  // pointer and the one holding the pointer (null for none).
  const Control* Focused() const noexcept { return focus_; }
  const Control* Hovered() const noexcept { return hover_; }
  const Control* Pressed() const noexcept { return pressed_; }

  // editorkit::Content and its capabilities.
  bool Event(editorkit::Kit& kit, const native::Event& e) override;
  plugin::EditorSize LogicalSize() override { return size_; }
  void Paint(editorkit::Frame& frame) override;
  void Attached(editorkit::Kit& kit) override;
  void Detached(editorkit::Kit& kit) override;
  void Tick(editorkit::Kit& kit) override;
  bool HostKey(editorkit::Kit& kit, plugin::EditorKey key, bool down) override;

 private:
  void add(std::unique_ptr<Control> c);
  Context context(editorkit::Kit& kit, double seconds);
  // The usable interactive control at a panel position, or null.
  Control* at(double x, double y) const;
  // The event in the control's coordinates.
  static native::Event local(const Control& c, const native::Event& e);
  // Updates every control; repaints when one changed.
  void follow(editorkit::Kit& kit, double seconds);
  bool key(editorkit::Kit& kit, native::Key k, uint8_t mods, bool down);
  // A pointer event's position from the kit's logical units (which follow
  // the window's shape) to the panel's (which keep their own).
  native::Event placed(const native::Event& e) const;
  void moveFocus(bool backward);
  void cancelPress(editorkit::Kit& kit);
  double now() const;
  // The control must be painted again (a change Update does not report).
  void markChanged(const Control* c);
  // The state a control is shown in now.
  State stateOf(const Control* c) const;
  // Paints the controls that meet `area` (panel units) over the
  // background, the canvas clipped to it; with no area, every control
  // over a frame the caller has cleared.
  void paintArea(draw::Canvas& c, const draw::Rect* area);
  // What a control may draw on: its bounds and its focus ring.
  draw::Rect reach(const Control& c) const;

  plugin::EditorSize size_;
  controls::Style style_;
  std::vector<std::unique_ptr<Control>> controls_;
  std::shared_ptr<native::Window> window_;
  std::shared_ptr<editorkit::Params> params_;
  editorkit::ParamDrag drag_;
  std::function<double()> clock_;
  double last_ = 0;
  // Changes on every attach and removal: a call out that changed it (the
  // host removed the view meanwhile) ends what the panel was doing.
  uint64_t gen_ = 0;
  Control* hover_ = nullptr;
  Control* pressed_ = nullptr;
  Control* focus_ = nullptr;
  bool keyboard_ = false;    // keys are in use: the focus ring shows
  bool nativeKeys_ = false;  // a click gave the window the keyboard
  // Where the last paint put the panel in a frame of another shape: the
  // frame's scales, the panel's one scale and its offset in frame pixels.
  // None while the frame has the panel's shape.
  struct placement {
    double frameX = 1, frameY = 1, scale = 1, x = 0, y = 0;
  };
  std::optional<placement> placement_;
  // What the frame the kit keeps shows: painted whole since the frame
  // (its pixels, size or scales) last changed, and each control's state
  // then; controls whose Update or Move reported a change since.
  struct shownFrame {
    const uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    double scaleX = 0, scaleY = 0;
  };
  shownFrame shown_{};
  bool whole_ = true;
  std::vector<State> shownStates_;
  std::vector<char> changed_;
};

// A new editor view of the panel on the kit, with `options` as given plus
// hover and keyboard input and, unless named, the style's background
// beyond the panel. "controls: no panel", or Check's error when a control
// is bound to a parameter the plug-in does not have (a product's
// CreateEditor passes it to Must: the host then gets no editor and the
// error is written on standard error).
Result<std::unique_ptr<plugin::EditorView>> New(plugin::EditorContext ctx, std::shared_ptr<Panel> panel,
                                                editorkit::Options options = {});

}  // namespace tessel::controls
