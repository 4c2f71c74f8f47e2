/*
 * Routes a plug-in's calls through a C function table to a reference-counted C++ object: each
 * static table function recovers the owner from the face pointer and then counts, answers or
 * records on it. The recorded calls, the preset answer and the resize function share one mutex,
 * which is not held while the resize function runs.
 */
#include "tools/hostlib/plug_frame.h"

namespace tessel::host {

using namespace vst3;

const IPlugFrameVtbl PlugFrame::kVtbl = {
    &PlugFrame::queryInterface,
    &PlugFrame::addRef,
    &PlugFrame::release,
    &PlugFrame::resizeView,
};

PlugFrame::PlugFrame(Ref<RunLoop> loop) : face_{{&kVtbl}, this}, loop_(std::move(loop)) {}

std::vector<PlugFrame::ResizeCall> PlugFrame::ResizeCalls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

void PlugFrame::SetResizeResult(tresult r) {
  std::lock_guard lock(mu_);
  result_ = r;
}

void PlugFrame::OnResize(std::function<tresult(IPlugView*, const ViewRect&)> f) {
  // An empty function is kept as a null pointer, so resize only has to test the pointer.
  std::shared_ptr<const ResizeFn> fn;
  if (f) fn = std::make_shared<const ResizeFn>(std::move(f));
  std::lock_guard lock(mu_);
  onResize_ = std::move(fn);
}

tresult PlugFrame::resize(IPlugView* view, const ViewRect& rect) {
  // The function may drop the frame's last reference (by releasing the
  // view that holds it).
  Ref<PlugFrame> self = Ref<PlugFrame>::Retain(this);
  std::shared_ptr<const ResizeFn> fn;
  tresult result;
  {
    // The shared_ptr is copied under the lock and called after it. The function may therefore call
    // ResizeCalls or OnResize, which take this same non-recursive mutex, and it stays alive if it
    // replaces itself.
    std::lock_guard lock(mu_);
    calls_.push_back({view, rect});
    fn = onResize_;
    result = result_;
  }
  if (fn) return (*fn)(view, rect);
  return result;
}

namespace {
PlugFrame* from(IPlugFrame* self) noexcept { return Face<IPlugFrame, PlugFrame>::From(self); }
}  // namespace

tresult PlugFrame::queryInterface(IPlugFrame* self, const char* iid, void** obj) noexcept {
  PlugFrame* f = from(self);
  // This case can't go through AnswerQuery, which would add the reference to the frame instead of
  // the loop. A null argument or an absent loop falls through to it for the error answer.
  if (obj != nullptr && iid != nullptr && f->loop_ && iidEqual(iid, IID_IRunLoop)) {
    f->loop_->AddRef();
    *obj = f->loop_->Iface();
    return kResultOk;
  }
  return AnswerQuery(*f, iid, obj, {{&IID_FUnknown, f->Iface()}, {&IID_IPlugFrame, f->Iface()}});
}
uint32_t PlugFrame::addRef(IPlugFrame* self) noexcept { return from(self)->AddRef(); }
uint32_t PlugFrame::release(IPlugFrame* self) noexcept { return from(self)->Release(); }

tresult PlugFrame::resizeView(IPlugFrame* self, IPlugView* view, ViewRect* newSize) noexcept {
  if (newSize == nullptr) return kInvalidArgument;
  try {
    return from(self)->resize(view, *newSize);
  } catch (...) {
    // Out of memory recording the call, or the host's function threw.
    return kInternalError;
  }
}

}  // namespace tessel::host
