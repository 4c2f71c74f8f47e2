#include "tools/hostlib/plug_frame.h"

#include <gtest/gtest.h>

namespace tessel::host {
namespace {

using namespace vst3;

const char* id(const IID& iid) { return reinterpret_cast<const char*>(iid.data()); }

// A plug-in's view: only its count and the frame it holds, as a real view
// holds its frame from setFrame until its final release.
struct FakeView {
  IPlugView iface;
  uint32_t refs = 1;
  IPlugFrame* frame = nullptr;
  bool* freed = nullptr;

  static FakeView* of(IPlugView* v) { return reinterpret_cast<FakeView*>(v); }
  static uint32_t addRef(IPlugView* v) { return ++of(v)->refs; }
  static uint32_t release(IPlugView* v) {
    FakeView* f = of(v);
    uint32_t n = --f->refs;
    if (n == 0) {
      if (f->frame) f->frame->lpVtbl->release(f->frame);
      *f->freed = true;
      delete f;
    }
    return n;
  }
  static FakeView* New(IPlugFrame* frame, bool* freed) {
    static const IPlugViewVtbl vtbl = [] {
      IPlugViewVtbl v{};
      v.addRef = &addRef;
      v.release = &release;
      return v;
    }();
    frame->lpVtbl->addRef(frame);
    return new FakeView{{&vtbl}, 1, frame, freed};
  }
};

TEST(PlugFrame, QueryInterface) {
  auto loop = MakeRef<RunLoop>();
  auto frame = MakeRef<PlugFrame>(loop);
  IPlugFrame* f = frame->Iface();
  for (const IID* iid : {&IID_FUnknown, &IID_IPlugFrame}) {
    void* obj = nullptr;
    ASSERT_EQ(f->lpVtbl->queryInterface(f, id(*iid), &obj), kResultOk);
    EXPECT_EQ(obj, f);
    EXPECT_EQ(frame->RefCount(), 2u);
    f->lpVtbl->release(f);
  }
  // The run loop is the loop's own face, with a reference on the loop.
  void* obj = nullptr;
  ASSERT_EQ(f->lpVtbl->queryInterface(f, id(IID_IRunLoop), &obj), kResultOk);
  EXPECT_EQ(obj, loop->Iface());
  EXPECT_EQ(loop->RefCount(), 3u);  // ours, the frame's, the plug-in's
  EXPECT_EQ(frame->RefCount(), 1u);
  auto* rl = static_cast<IRunLoop*>(obj);
  rl->lpVtbl->release(rl);
  EXPECT_EQ(loop->RefCount(), 2u);

  obj = &obj;
  EXPECT_EQ(f->lpVtbl->queryInterface(f, id(IID_ITimerHandler), &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(f->lpVtbl->queryInterface(f, id(IID_IRunLoop), nullptr), kInvalidArgument);
  EXPECT_EQ(f->lpVtbl->queryInterface(f, nullptr, &obj), kInvalidArgument);

  // Without a loop there is no run loop to give.
  auto bare = MakeRef<PlugFrame>();
  obj = &obj;
  EXPECT_EQ(bare->Iface()->lpVtbl->queryInterface(bare->Iface(), id(IID_IRunLoop), &obj),
            kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(bare->RefCount(), 1u);
  EXPECT_EQ(frame->RefCount(), 1u);
}

TEST(PlugFrame, ResizeViewIsRecordedAndAnswered) {
  auto frame = MakeRef<PlugFrame>();
  IPlugFrame* f = frame->Iface();
  auto* view = reinterpret_cast<IPlugView*>(0x1000);
  ViewRect a{0, 0, 400, 300};
  ViewRect b{10, 20, 110, 220};

  EXPECT_EQ(f->lpVtbl->resizeView(f, view, &a), kResultOk);
  frame->SetResizeResult(kResultFalse);
  EXPECT_EQ(f->lpVtbl->resizeView(f, view, &b), kResultFalse);
  EXPECT_EQ(f->lpVtbl->resizeView(f, view, nullptr), kInvalidArgument);

  ViewRect seen{};
  frame->OnResize([&](IPlugView* v, const ViewRect& r) {
    EXPECT_EQ(v, view);
    seen = r;
    return kNotImplemented;
  });
  EXPECT_EQ(f->lpVtbl->resizeView(f, view, &a), kNotImplemented);
  EXPECT_EQ(seen.right, 400);
  frame->OnResize(nullptr);
  EXPECT_EQ(f->lpVtbl->resizeView(f, view, &a), kResultFalse);

  auto calls = frame->ResizeCalls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].view, view);
  EXPECT_EQ(calls[1].rect.left, 10);
  EXPECT_EQ(calls[1].rect.top, 20);
  EXPECT_EQ(calls[1].rect.right, 110);
  EXPECT_EQ(calls[1].rect.bottom, 220);
  EXPECT_EQ(frame->RefCount(), 1u);
}

// The host releases the view from inside resizeView, and with it the
// view's reference on the frame, which is then the frame's last.
TEST(PlugFrame, ViewReleasedDuringResize) {
  auto frame = MakeRef<PlugFrame>(MakeRef<RunLoop>());
  bool freed = false;
  FakeView* view = FakeView::New(frame->Iface(), &freed);
  IPlugFrame* f = frame->Iface();
  frame->OnResize([&](IPlugView* v, const ViewRect&) {
    v->lpVtbl->release(v);
    return kResultOk;
  });
  frame.reset();
  ViewRect r{0, 0, 200, 100};
  EXPECT_EQ(f->lpVtbl->resizeView(f, &view->iface, &r), kResultOk);
  EXPECT_TRUE(freed);
}

}  // namespace
}  // namespace tessel::host
