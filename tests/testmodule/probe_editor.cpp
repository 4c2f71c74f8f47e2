/*
 * Implements an editor whose behaviour a test scripts through atomics in the shared Instance.
 * Callbacks first append an entry to the call log there, then consult the throw and fail masks, so
 * even a call that goes on to fail leaves its trace. Tests can also act from the editor's side:
 * newProbeEditor installs a function pointer in the Instance that forwards to act on the live
 * editor, which uses its context to reach the host. The editor reads and writes the Instance even
 * in its destructor, so the Instance has to outlive it.
 */
#include "tests/testmodule/probe_editor.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessel::probe {
namespace {

// The instance whose action is running (UI thread only).
thread_local Instance* current = nullptr;

// Gives 0 for no error, the kind's code when that is non-zero, and 1 for other errors. A failure's
// message goes to lastError of the current instance; a success leaves the older text there.
int32_t codeOf(const Error& err) {
  if (!err) return 0;
  std::string msg = err.Message();
  Instance* ctl = current;
  if (ctl) {
    // One byte is kept back for the terminator, which the copy below includes through its size() +
    // 1.
    msg.resize(std::min(msg.size(), sizeof ctl->lastError - 1));
    std::memcpy(ctl->lastError, msg.c_str(), msg.size() + 1);
  }
  const ErrorKind* k = err.Kind();
  return k && k->code != 0 ? k->code : 1;
}

class plainEditor : public plugin::EditorView {
 public:
  plainEditor(Instance* ctl, plugin::EditorContext ctx) : ctl_(ctl), ctx_(std::move(ctx)) {
    ctl_->editorsAlive.fetch_add(1);
    ctl_->editor = this;
    record("create");
  }
  ~plainEditor() override {
    // Logs whether the instance was already destroyed at this moment, so a test can check the
    // order of teardown.
    record("destroyed", ctl_->destroyed.load());
    // A newer editor may have registered itself since, and its pointer must stay.
    if (ctl_->editor == this) ctl_->editor = nullptr;
    ctl_->editorsAlive.fetch_sub(1);
  }

  bool SupportsPlatform(plugin::EditorPlatform platform) override {
    record("supports platform", int64_t(platform.size()));
    if (step(kEdSupports, "supports platform")) return false;
    return platform == "X11EmbedWindowID";
  }

  Error Attach(plugin::EditorPlatform, uintptr_t parent) override {
    record("attach", int64_t(parent));
    // The timer starts before the scripted outcome, so a failing attach leaves a registered timer
    // for the view to undo. The log entry's first integer is the result code.
    if (int64_t ns = ctl_->attachTimerNs.load()) record("attach timer", act(kActStartTimer, 0, 0, double(ns)));
    if (int32_t w = ctl_->attachResizeWidth.load()) {
      record("attach resize", act(kActRequestResize, w, ctl_->attachResizeHeight.load(), 0));
    }
    return step(kEdAttach, "attach");
  }

  void Remove() override {
    record("remove", ctl_->destroyed.load());
    // Drops the stop functions without calling them. It comes before the scripted fault, so a
    // throwing removal empties the list too.
    timers_.clear();
    (void)step(kEdRemove, "remove");
  }

  plugin::EditorSize InitialSize() override {
    record("initial size");
    // This callback cannot return an error, so a scripted failure becomes a size without width.
    if (step(kEdInitialSize, "initial size")) return {0, 100};
    int32_t w = ctl_->editorWidth.load(), h = ctl_->editorHeight.load();
    // Both sides must be positive: 500 × 0 also falls back to 400 × 300.
    return w > 0 && h > 0 ? plugin::EditorSize{w, h} : plugin::EditorSize{400, 300};
  }

  Error Resize(plugin::EditorSize size) override {
    record("resize", size.Width, size.Height);
    return step(kEdResize, "resize");
  }

  // The tests' hands on the editor's context.
  int32_t act(int32_t action, int64_t a, int64_t b, double v) {
    // codeOf takes no instance, so this has to be set before any case below calls it.
    current = ctl_;
    const uint32_t id = static_cast<uint32_t>(a);
    switch (action) {
      case kActBeginEdit:
        return codeOf(ctx_.Parameters.BeginEdit(id));
      case kActPerformEdit:
        return codeOf(ctx_.Parameters.PerformEdit(id, v));
      case kActEndEdit:
        return codeOf(ctx_.Parameters.EndEdit(id));
      case kActNormalized: {
        auto got = ctx_.Parameters.Normalized(id);
        ctl_->lastNormalized = got.Normalized;
        return got.Found ? 0 : 1;
      }
      case kActStartTimer: {
        auto stop = ctx_.StartTimer(std::chrono::nanoseconds(static_cast<int64_t>(v)), [this] { tick(); });
        if (!stop) return codeOf(stop.error());
        timers_.push_back(std::move(*stop));
        // Timer numbers start at 1, and kActStopTimer takes the same number in a.
        ctl_->lastTimer = static_cast<int32_t>(timers_.size());
        return 0;
      }
      case kActStopTimer:
        if (a < 1 || size_t(a) > timers_.size()) return 1;
        // A used stop function stays in the list, so later timers keep their numbers and a second
        // stop calls it again.
        if (timers_[size_t(a - 1)]) timers_[size_t(a - 1)]();
        return 0;
      case kActRequestResize:
        return codeOf(ctx_.RequestResize({static_cast<int32_t>(a), static_cast<int32_t>(b)}));
      case kActMarkDirty:
        return codeOf(ctx_.MarkDirty());
    }
    return 1;
  }

 protected:
  // Drops the call when the log is full. The entry is written before the count goes up, so the
  // count covers finished entries.
  void record(const char* method, int64_t a = 0, int64_t b = 0, int64_t c = 0, double v = 0) {
    uint32_t i = ctl_->editorCallCount.load();
    if (i >= kMaxEditorCalls) return;
    ctl_->editorCalls[i] = EditorCall{method, {a, b, c, 0}, v};
    ctl_->editorCallCount.store(i + 1);
  }
  // Throwing wins when both masks name the callback.
  Error step(EditorCallback cb, const char* what) {
    if (ctl_->editorThrowMask.load() & cb) throw std::runtime_error(std::string("probe fault in ") + what);
    if (ctl_->editorFailMask.load() & cb) return Error::New(std::string("probe refused ") + what);
    return {};
  }

  void tick() {
    record("tick");
    ctl_->ticks.fetch_add(1);
    (void)step(kEdTick, "tick");
    if (int32_t w = ctl_->tickResizeWidth.load()) {
      record("tick resize", act(kActRequestResize, w, ctl_->tickResizeHeight.load(), 0));
    }
  }

  Instance* ctl_;
  plugin::EditorContext ctx_;
  std::vector<plugin::StopFunc> timers_;
};

class fullEditor final : public plainEditor,
                         public plugin::ResizableEditor,
                         public plugin::ScalableEditor,
                         public plugin::EditorInput {
 public:
  using plainEditor::plainEditor;

  plugin::EditorSize ConstrainSize(plugin::EditorSize size) override {
    record("constrain", size.Width, size.Height);
    (void)step(kEdConstrain, "constrain");
    int32_t w = ctl_->constrainWidth.load(), h = ctl_->constrainHeight.load();
    // One non-zero side is enough to replace the size, so 0 × -3 is returned as it stands; a test
    // uses this to offer an invalid size.
    return w != 0 || h != 0 ? plugin::EditorSize{w, h} : size;
  }
  Error SetScaleFactor(float factor) override {
    record("scale", 0, 0, 0, factor);
    return step(kEdScale, "scale");
  }
  void OnFocus(bool focused) override {
    record("focus", focused ? 1 : 0);
    (void)step(kEdFocus, "focus");
  }
  bool OnKey(plugin::EditorKey key, bool down) override {
    record(down ? "key down" : "key up", key.Character, key.Code, key.Modifiers);
    // The error counts as true, so a scripted failure reads as a key not taken.
    return !step(kEdKey, "key");
  }
  bool OnWheel(float distance) override {
    record("wheel", 0, 0, 0, distance);
    return !step(kEdWheel, "wheel");
  }
};

// Answers -100 without a live editor. The plainEditor constructor stored the pointer, also for a
// fullEditor, so the cast goes back to the same type.
int32_t editorAction(Instance* self, int32_t action, int64_t a, int64_t b, double v) {
  auto* e = static_cast<plainEditor*>(self->editor);
  return e ? e->act(action, a, b, v) : -100;
}

}  // namespace

std::unique_ptr<plugin::EditorView> newProbeEditor(Instance* ctl, plugin::EditorContext ctx) {
  // Set before the checks below, so the action can be called even after a refused creation.
  ctl->editorAction = editorAction;
  if (ctl->editorThrowMask.load() & kEdCreate) throw std::runtime_error("probe fault in create editor");
  if ((ctl->editorFailMask.load() & kEdCreate) || ctl->editorKind.load() == 2) return nullptr;
  if (ctl->editorKind.load() == 1) return std::make_unique<plainEditor>(ctl, std::move(ctx));
  return std::make_unique<fullEditor>(ctl, std::move(ctx));
}

}  // namespace tessel::probe
