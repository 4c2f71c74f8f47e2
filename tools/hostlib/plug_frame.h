#pragma once

// The host's plug frame (IPlugFrame) for a plug-in's view.
//
// It records every resizeView and answers it with SetResizeResult, or with
// what the OnResize function answers: a real host resizes its window there
// and calls the view's onSize; a test may release the view there. When it
// was made with a run loop, queryInterface also answers IRunLoop with the
// loop's own face (one more reference on the loop, not on the frame), the
// way a plug-in finds the host's Linux run loop.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "tools/hostlib/ref.h"
#include "tools/hostlib/run_loop.h"

namespace tessel::host {

class PlugFrame final : public RefCounted {
 public:
  explicit PlugFrame(Ref<RunLoop> loop = nullptr);

  vst3::IPlugFrame* Iface() noexcept { return &face_.iface; }
  RunLoop* Loop() const noexcept { return loop_.get(); }

  struct ResizeCall {
    vst3::IPlugView* view;
    vst3::ViewRect rect;
  };
  // Every resizeView with a rectangle, in order. A call with a null
  // rectangle answers kInvalidArgument and is not recorded.
  std::vector<ResizeCall> ResizeCalls() const;
  // The answer of resizeView while no OnResize function is set (kResultOk
  // by default).
  void SetResizeResult(tresult r);
  // Called inside resizeView after the call is recorded, with the view and
  // the new size; its answer is resizeView's answer. An empty function
  // removes it.
  void OnResize(std::function<tresult(vst3::IPlugView*, const vst3::ViewRect&)> f);

 private:
  using ResizeFn = std::function<tresult(vst3::IPlugView*, const vst3::ViewRect&)>;

  static tresult queryInterface(vst3::IPlugFrame* self, const char* iid, void** obj) noexcept;
  static uint32_t addRef(vst3::IPlugFrame* self) noexcept;
  static uint32_t release(vst3::IPlugFrame* self) noexcept;
  static tresult resizeView(vst3::IPlugFrame* self, vst3::IPlugView* view,
                            vst3::ViewRect* newSize) noexcept;
  static const vst3::IPlugFrameVtbl kVtbl;

  tresult resize(vst3::IPlugView* view, const vst3::ViewRect& rect);

  Face<vst3::IPlugFrame, PlugFrame> face_;
  Ref<RunLoop> loop_;
  mutable std::mutex mu_;
  std::vector<ResizeCall> calls_;
  tresult result_ = vst3::kResultOk;
  std::shared_ptr<const ResizeFn> onResize_;
};

}  // namespace tessel::host
