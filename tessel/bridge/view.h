#pragma once

#include <atomic>
#include <cstdint>

#include "tessel/vst3/abi.h"

namespace tessel::bridge {

struct PlugView;

struct ViewScale {
  vst3::IPlugViewContentScaleSupport iface;
  PlugView* view;
};

// One plug view as the host holds it: the IPlugView face and, for editors
// that scale, the IPlugViewContentScaleSupport face, sharing one count. It
// owns no editor logic: every call goes to a view entry point with the
// view's handle. It holds one reference on the instance's IEditController
// face (so the instance outlives the view) and one on the host's frame
// while it is set.
struct PlugView {
  vst3::IPlugView iface;  // the record itself is the IPlugView and FUnknown face
  ViewScale scale;
  std::atomic<uint32_t> references;
  uintptr_t viewID;
  vst3::IEditController* owner;
  vst3::IPlugFrame* frame;
  uint8_t scalable;
};

// One editor timer on the host's run loop. Its creator holds one reference
// and the run loop usually another; `id` (the tick handle) is 0 once the
// timer is stopped, and a stopped timer never reaches the framework again.
struct PlugViewTimer {
  vst3::ITimerHandler iface;
  vst3::IRunLoop* loop;
  std::atomic<uint32_t> references;
  std::atomic<uintptr_t> id;
};

static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<uintptr_t>::is_always_lock_free);

// A new view for the instance whose controller face is `owner`, or null
// when the instance has no editor or memory is short.
vst3::IPlugView* createPlugView(vst3::IEditController* owner, uintptr_t handle) noexcept;

}  // namespace tessel::bridge
