// Entry points of the plug view and its timers. Each finds its bridge by
// the view handle and holds it for the whole call, so a host that releases
// the view from inside a call it makes back into the host (resizeView, a
// component-handler notification) never leaves the call running on freed
// memory.
#include <cmath>

#include "tessel/runtime/component_impl.h"
#include "tessel/runtime/editor.h"
#include "tessel/runtime/entry.h"
#include "tessel/runtime/guard.h"
#include "tessel/runtime/handles.h"
#include "tessel/runtime/table.h"
#include "tessel/runtime/wrapper.h"

using namespace tessel;
using namespace tessel::runtime;
using vst3::kInvalidArgument;
using vst3::kResultFalse;
using vst3::kResultOk;

namespace {

// The body of a view entry point, under the fault guard (a fault answers
// kResultFalse), with the bridge behind the handle held for the whole call.
template <class F>
tresult onView(const char* operation, uintptr_t view, F&& body) noexcept {
  return guarded(operation, kResultFalse, [&] {
    std::shared_ptr<editorViewBridge> b = lookupView(view);
    return body(*b);
  });
}

// The same for host input: it reaches an attached editor that takes it,
// anything else answers kResultFalse.
template <class F>
tresult onInput(const char* operation, uintptr_t view, F&& body) noexcept {
  return onView(operation, view, [&](editorViewBridge& b) {
    plugin::EditorInput* in = b.input();
    return in ? body(*in) : kResultFalse;
  });
}

// The editor's optional capability, or null.
template <class Capability>
Capability* capability(editorViewBridge& b) noexcept {
  return dynamic_cast<Capability*>(&b.view());
}

}  // namespace

extern "C" {

uintptr_t FwEditControllerCreateView(uintptr_t handle, void* native, uint8_t* scalable) {
  return guarded("FwEditControllerCreateView", uintptr_t{0}, [&]() -> uintptr_t {
    ComponentRef c = getComponent(handle);
    if (!c) return 0;
    c->traceHostCall("IEditController.createView", 0);
    componentImpl* impl = c->impl();
    auto* provider = impl ? dynamic_cast<plugin::EditorProvider*>(impl->processor()) : nullptr;
    if (!provider) return 0;
    auto bridge = std::make_shared<editorViewBridge>(handle, native);
    std::unique_ptr<plugin::EditorView> view = provider->CreateEditor(bridge->newContext());
    if (!view) return 0;
    vst3::ViewRect rect;
    if (!editorRect(0, 0, view->InitialSize(), rect)) return 0;
    const bool scales = dynamic_cast<plugin::ScalableEditor*>(view.get()) != nullptr;
    bridge->setView(std::move(view), rect);
    if (scales && scalable) *scalable = 1;
    return newViewHandle(std::move(bridge));
  });
}

void FwPlugViewDestroy(uintptr_t view) {
  guardedVoid("FwPlugViewDestroy", [&] {
    std::shared_ptr<editorViewBridge> b = lookupView(view);
    struct forget {
      uintptr_t h;
      ~forget() { deleteHandle(h); }  // even when removing the editor faults
    } gone{view};
    b->destroy();
  });
}

tresult FwPlugViewSupportsPlatform(uintptr_t view, const char* type) {
  return onView("FwPlugViewSupportsPlatform", view, [&](editorViewBridge& b) {
    if (!type) return kResultFalse;
    return b.view().SupportsPlatform(type) ? kResultOk : kResultFalse;
  });
}

tresult FwPlugViewAttach(uintptr_t view, uintptr_t parent, const char* type) {
  return onView("FwPlugViewAttach", view, [&](editorViewBridge& b) {
    if (parent == 0 || !type) return kInvalidArgument;
    b.trace("IPlugView.attached");
    return b.answer("attached", b.attach(type, parent));
  });
}

tresult FwPlugViewRemove(uintptr_t view) {
  return onView("FwPlugViewRemove", view, [](editorViewBridge& b) {
    b.trace("IPlugView.removed");
    return b.remove() ? kResultOk : kResultFalse;
  });
}

tresult FwPlugViewGetSize(uintptr_t view, vst3::ViewRect* rect) {
  return onView("FwPlugViewGetSize", view, [&](editorViewBridge& b) {
    if (!rect) return kInvalidArgument;
    *rect = b.rect();
    return kResultOk;
  });
}

tresult FwPlugViewResize(uintptr_t view, vst3::ViewRect* rect) {
  return onView("FwPlugViewResize", view, [&](editorViewBridge& b) {
    plugin::EditorSize size;
    if (!rect || !editorSize(*rect, size) || size.Width <= 0 || size.Height <= 0) return kInvalidArgument;
    const vst3::ViewRect wanted = *rect;  // the host's record may change while the editor runs
    if (Error err = b.view().Resize(size)) return b.answer("onSize", err);
    b.setRect(wanted);
    return kResultOk;
  });
}

tresult FwPlugViewCanResize(uintptr_t view) {
  return onView("FwPlugViewCanResize", view, [](editorViewBridge& b) {
    return capability<plugin::ResizableEditor>(b) ? kResultOk : kResultFalse;
  });
}

tresult FwPlugViewConstrainSize(uintptr_t view, vst3::ViewRect* rect) {
  return onView("FwPlugViewConstrainSize", view, [&](editorViewBridge& b) {
    plugin::EditorSize size;
    if (!rect || !editorSize(*rect, size)) return kInvalidArgument;
    auto* resizable = capability<plugin::ResizableEditor>(b);
    if (!resizable) return kResultFalse;
    const vst3::ViewRect asked = *rect;
    vst3::ViewRect accepted;
    if (!editorRect(asked.left, asked.top, resizable->ConstrainSize(size), accepted)) return kResultFalse;
    rect->right = accepted.right;
    rect->bottom = accepted.bottom;
    return kResultOk;
  });
}

tresult FwPlugViewWheel(uintptr_t view, float distance) {
  return onInput("FwPlugViewWheel", view,
                 [&](plugin::EditorInput& in) { return in.OnWheel(distance) ? kResultOk : kResultFalse; });
}

tresult FwPlugViewKey(uintptr_t view, uint16_t key, int16_t code, int16_t modifiers, int32_t down) {
  return onInput("FwPlugViewKey", view, [&](plugin::EditorInput& in) {
    return in.OnKey(plugin::EditorKey{key, code, modifiers}, down != 0) ? kResultOk : kResultFalse;
  });
}

tresult FwPlugViewFocus(uintptr_t view, int32_t focused) {
  return onInput("FwPlugViewFocus", view, [&](plugin::EditorInput& in) {
    in.OnFocus(focused != 0);
    return kResultOk;
  });
}

tresult FwPlugViewScale(uintptr_t view, float factor) {
  return onView("FwPlugViewScale", view, [&](editorViewBridge& b) {
    if (!(factor > 0) || !std::isfinite(factor)) return kInvalidArgument;
    auto* scalable = capability<plugin::ScalableEditor>(b);
    if (!scalable) return kResultFalse;
    // Not logged: hosts offer their scale to every editor they open, and
    // one that does not scale refuses it each time.
    return resultOf(scalable->SetScaleFactor(factor));
  });
}

void FwPlugViewTimerTick(uintptr_t tick) {
  guardedVoid("FwPlugViewTimerTick", [&] {
    std::shared_ptr<tickEntry> t = lookupTick(tick);
    // The editor (owned by its bridge) stays alive while it ticks, even if
    // the tick ends with the host releasing the view.
    std::shared_ptr<editorViewBridge> b = t->bridge.lock();
    if (!b) return;
    t->tick();
  });
}

}  // extern "C"
