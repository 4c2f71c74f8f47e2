#pragma once

// The Lumavox panel: content for the editor kit that shows the artwork
// with the two check boxes, one per channel switch. A left click on a box
// switches its channel; Tab and Shift+Tab move a focus ring between the
// boxes. The boxes always show the switches as they are: read when the
// panel is attached and compared again at every tick, so host automation,
// a state or preset load and the host's own parameter calls show within a
// tick.

#include <memory>

#include "plugins/spatial/lumavox/paint.h"
#include "tessel/plugin/editor.h"
#include "tessel/ui/editorkit/kit.h"

namespace lumavox {

class lmxEditor final : public tessel::editorkit::Content,
                        public tessel::editorkit::Attacher,
                        public tessel::editorkit::Ticker,
                        public tessel::editorkit::HostKeys {
 public:
  bool Event(tessel::editorkit::Kit& kit, const tessel::native::Event& e) override;
  tessel::plugin::EditorSize LogicalSize() override { return {lmxWidth, lmxHeight}; }
  void Paint(tessel::editorkit::Frame& frame) override;
  void Attached(tessel::editorkit::Kit& kit) override;
  void Detached(tessel::editorkit::Kit& kit) override;
  void Tick(tessel::editorkit::Kit& kit) override;
  bool HostKey(tessel::editorkit::Kit& kit, tessel::plugin::EditorKey key, bool down) override;

 private:
  bool key(tessel::editorkit::Kit& kit, tessel::native::Key k, uint8_t mods, bool down);
  void cancelPointer(tessel::editorkit::Kit& kit);
  void activate(tessel::editorkit::Kit& kit, int index);
  // Sets each mark from its switch; true when one changed.
  bool followSwitches(tessel::editorkit::Kit& kit);

  std::shared_ptr<tessel::native::Window> window_;
  checkboxMarks marks_;
  tessel::editorkit::ParamDrag edit_;
  int focused_ = noCheckbox;
  int pointer_ = noCheckbox;
  bool inside_ = false;
  bool nativeKeys_ = false;
  bool keyboard_ = false;
};

// The editor the Lumavox processor offers: the panel on the editor kit,
// 368 × 150, scalable, with hover and keyboard input.
std::unique_ptr<tessel::plugin::EditorView> newLMXEditor(tessel::plugin::EditorContext ctx);

}  // namespace lumavox
