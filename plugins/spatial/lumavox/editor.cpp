#include "plugins/spatial/lumavox/editor.h"

#include <cmath>

#include "tessel/vst3/abi.h"

namespace lumavox {

using namespace tessel;
using editorkit::Kit;

namespace {

int boxAt(const native::Event& e) {
  return checkboxAt(static_cast<int32_t>(std::trunc(e.X)), static_cast<int32_t>(std::trunc(e.Y)));
}

bool insideBox(int box, const native::Event& e) {
  return lmxChecks[static_cast<size_t>(box)].Contains(static_cast<int32_t>(std::trunc(e.X)),
                                                       static_cast<int32_t>(std::trunc(e.Y)));
}

}  // namespace

void lmxEditor::Attached(Kit& kit) {
  window_ = kit.Window();
  focused_ = pointer_ = noCheckbox;
  inside_ = nativeKeys_ = keyboard_ = false;
  edit_.Params = kit.Parameters();
  kit.Track(edit_);
  followSwitches(kit);
}

void lmxEditor::Detached(Kit&) {
  window_ = nullptr;
  edit_.End();
}

bool lmxEditor::followSwitches(Kit& kit) {
  const std::shared_ptr<editorkit::Params> params = kit.Parameters();
  checkboxMarks now;
  for (size_t i = 0; i < now.on.size(); ++i) {
    const auto v = params->Normalized(static_cast<uint32_t>(i));
    now.on[i] = v.Found && v.Normalized >= 0.5;
  }
  const bool changed = now.on != marks_.on;
  marks_ = now;
  return changed;
}

void lmxEditor::Tick(Kit& kit) {
  if (!window_) return;
  if (followSwitches(kit)) kit.Invalidate();
}

bool lmxEditor::Event(Kit& kit, const native::Event& e) {
  if (!window_) return false;
  switch (e.Kind) {
    case native::EventPointerDown: {
      const int box = boxAt(e);
      if (e.Button != native::ButtonLeft || box == noCheckbox || pointer_ != noCheckbox) return false;
      const std::shared_ptr<native::Window> before = window_;
      if (!kit.Capture() || window_ != before || kit.Window() != before) return false;
      focused_ = pointer_ = box;
      inside_ = true;
      nativeKeys_ = true;
      keyboard_ = false;
      // A host whose window holds the keyboard keeps Tab for its own focus
      // moves; the plug-in window takes the keyboard, so Tab reaches it.
      window_->Focus();
      kit.Invalidate();
      return true;
    }
    case native::EventPointerUp: {
      if (e.Button != native::ButtonLeft || pointer_ == noCheckbox) return false;
      const int box = pointer_;
      const std::shared_ptr<native::Window> before = window_;
      cancelPointer(kit);
      if (window_ != before) return true;
      if (insideBox(box, e)) activate(kit, box);
      return true;
    }
    case native::EventPointerMove: {
      if (pointer_ == noCheckbox) return false;
      const bool in = insideBox(pointer_, e);
      if (in != inside_) {
        inside_ = in;
        kit.Invalidate();
      }
      return true;
    }
    case native::EventKeyDown:
    case native::EventKeyUp:
      return key(kit, e.Key, e.Mods, e.Kind == native::EventKeyDown);
    case native::EventFocusOut:
      nativeKeys_ = false;
      focused_ = noCheckbox;
      keyboard_ = false;
      cancelPointer(kit);
      return false;
    case native::EventCaptureLost:
      cancelPointer(kit);
      return false;
    default:
      return false;
  }
}

bool lmxEditor::key(Kit& kit, native::Key k, uint8_t mods, bool down) {
  if (pointer_ != noCheckbox) return false;
  if (k == native::KeyTab || k == native::KeyBackTab) {
    if (down) {
      keyboard_ = true;
      if (focused_ != noCheckbox) {
        focused_ = 1 - focused_;
      } else {
        focused_ = (k == native::KeyBackTab || (mods & native::ModShift)) ? 1 : 0;
      }
      kit.Invalidate();
    }
    return true;
  }
  if (k == native::KeySpace) {
    // Space shows where the focus is; the key itself goes back to the host.
    if (!down && focused_ != noCheckbox) {
      keyboard_ = true;
      kit.Invalidate();
    }
    return false;
  }
  return false;
}

bool lmxEditor::HostKey(Kit& kit, plugin::EditorKey k, bool down) {
  // After a click the plug-in window has the keyboard and its own key
  // events; a host that passes the keys it gets (the ones this window
  // forwards to it among them) to onKeyDown does not have them used twice.
  if (!window_ || nativeKeys_) return false;
  native::Key named;
  if (k.Code == vst3::KEY_TAB || k.Character == 9) {
    named = native::KeyTab;
  } else if (k.Code == vst3::KEY_SPACE || k.Character == 32) {
    named = native::KeySpace;
  } else {
    return false;
  }
  const uint8_t mods = (k.Modifiers & vst3::kShiftKey) ? native::ModShift : 0;
  return key(kit, named, mods, down);
}

void lmxEditor::cancelPointer(Kit& kit) {
  if (pointer_ != noCheckbox) {
    pointer_ = noCheckbox;
    inside_ = false;
    kit.ReleaseCapture();
  }
  kit.Invalidate();
}

void lmxEditor::activate(Kit& kit, int index) {
  if (edit_.Active()) return;
  const std::shared_ptr<native::Window> before = window_;
  if (edit_.Begin(static_cast<uint32_t>(index), 0, 0)) return;
  // A click writes the opposite of what the switch holds now.
  if (window_ == before && edit_.Active()) edit_.Set(edit_.Value() >= 0.5 ? 0.0 : 1.0);
  edit_.End();
  // The box shows what the switch holds after the edit, refused or not.
  if (window_ == before) {
    followSwitches(kit);
    kit.Invalidate();
  }
}

void lmxEditor::Paint(editorkit::Frame& frame) {
  const int pressed = pointer_ != noCheckbox && inside_ ? pointer_ : noCheckbox;
  const int focused = keyboard_ ? focused_ : noCheckbox;
  paintLMX(frame.RGBA, marks_, pressed, focused);
}

std::unique_ptr<plugin::EditorView> newLMXEditor(plugin::EditorContext ctx) {
  editorkit::Options o;
  o.Title = "Lumavox";
  o.Input = native::InputHover | native::InputKeyboard;
  o.Scalable = true;
  // The artwork is drawn at 368 × 150; the window scales it as it presents.
  o.LogicalFrame = true;
  return editorkit::New(std::move(ctx), std::make_shared<lmxEditor>(), std::move(o));
}

}  // namespace lumavox
