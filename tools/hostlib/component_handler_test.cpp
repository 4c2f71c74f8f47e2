/*
 * Drives a ComponentHandler as a plug-in would, through the function tables of its two interfaces,
 * and checks what the host then sees: the call log, the configured result, the observer's view and
 * the reference count. MakeRef starts the count at one and Iface adds nothing to it, so the counts
 * expected below follow from queryInterface, addRef and release alone.
 */
#include "tools/hostlib/component_handler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace tessel::host {
namespace {

using namespace vst3;
using K = HandlerCall::Kind;

// The tables take an interface ID as a plain char pointer. This only reinterprets the constant's
// own bytes, so nothing is copied and nothing needs freeing.
const char* id(const IID& iid) { return reinterpret_cast<const char*>(iid.data()); }

TEST(ComponentHandler, RecordsEveryCallInOrder) {
  auto handler = MakeRef<ComponentHandler>();
  IComponentHandler* h = handler->Iface();
  EXPECT_EQ(h->lpVtbl->beginEdit(h, 3), kResultOk);
  EXPECT_EQ(h->lpVtbl->performEdit(h, 3, 0.75), kResultOk);
  EXPECT_EQ(h->lpVtbl->endEdit(h, 3), kResultOk);
  // The log keeps the flag's numeric value, which the expected list spells as 8.
  EXPECT_EQ(h->lpVtbl->restartComponent(h, kLatencyChanged), kResultOk);

  void* obj = nullptr;
  ASSERT_EQ(h->lpVtbl->queryInterface(h, id(IID_IComponentHandler2), &obj), kResultOk);
  auto* h2 = static_cast<IComponentHandler2*>(obj);
  EXPECT_EQ(h2->lpVtbl->setDirty(h2, 1), kResultOk);
  EXPECT_EQ(h2->lpVtbl->requestOpenEditor(h2, "editor"), kResultOk);
  EXPECT_EQ(h2->lpVtbl->startGroupEdit(h2), kResultOk);
  EXPECT_EQ(h2->lpVtbl->finishGroupEdit(h2), kResultOk);
  // Gives back the reference that queryInterface added; without it the count checked at the end
  // would be 2.
  h2->lpVtbl->release(h2);

  HandlerCall open = HandlerCall::Of(K::RequestOpenEditor);
  open.name = "editor";
  std::vector<HandlerCall> want = {
      HandlerCall::Begin(3),
      HandlerCall::Perform(3, 0.75),
      HandlerCall::End(3),
      HandlerCall::Restart(8),
      HandlerCall::Dirty(true),
      open,
      HandlerCall::Of(K::StartGroupEdit),
      HandlerCall::Of(K::FinishGroupEdit),
  };
  EXPECT_EQ(handler->Calls(), want);
  EXPECT_EQ(ToString(handler->Calls()[1]), "performEdit(3, 0.75)");
  EXPECT_EQ(handler->RefCount(), 1u);
  handler->ClearCalls();
  EXPECT_EQ(handler->CallCount(), 0u);
}

TEST(ComponentHandler, Handler2IsOfferedOnlyWhenConfigured) {
  for (bool offer : {true, false}) {
    auto handler = MakeRef<ComponentHandler>(ComponentHandlerOptions{offer, kResultOk});
    IComponentHandler* h = handler->Iface();
    // Starts non-null, so the refused query passes only if it stores null itself.
    void* obj = &offer;
    tresult r = h->lpVtbl->queryInterface(h, id(IID_IComponentHandler2), &obj);
    if (offer) {
      EXPECT_EQ(r, kResultOk);
      EXPECT_EQ(obj, handler->Iface2());
      EXPECT_EQ(handler->RefCount(), 2u);
      // Both faces lead to the same object and the same count.
      auto* h2 = static_cast<IComponentHandler2*>(obj);
      void* back = nullptr;
      EXPECT_EQ(h2->lpVtbl->queryInterface(h2, id(IID_IComponentHandler), &back), kResultOk);
      EXPECT_EQ(back, h);
      // The first query raised the count to 2 and the second to 3. Each release answers what is
      // left, so 2 and then 1, the one that handler holds.
      EXPECT_EQ(h->lpVtbl->release(h), 2u);
      EXPECT_EQ(h2->lpVtbl->release(h2), 1u);
    } else {
      EXPECT_EQ(r, kNoInterface);
      EXPECT_EQ(obj, nullptr);
      EXPECT_EQ(handler->RefCount(), 1u);
    }
  }
}

TEST(ComponentHandler, ConfiguredResult) {
  auto handler = MakeRef<ComponentHandler>(ComponentHandlerOptions{true, kResultFalse});
  IComponentHandler* h = handler->Iface();
  EXPECT_EQ(h->lpVtbl->performEdit(h, 1, 0.5), kResultFalse);
  EXPECT_EQ(handler->Iface2()->lpVtbl->setDirty(handler->Iface2(), 0), kResultFalse);
  // The configured result changes only the answer: both calls are logged although neither returned
  // kResultOk.
  EXPECT_EQ(handler->CallCount(), 2u);
}

TEST(ComponentHandler, ObserverSeesEveryCallAsItHappens) {
  auto handler = MakeRef<ComponentHandler>();
  IComponentHandler* h = handler->Iface();
  std::vector<std::string> seen;
  handler->OnCall([&](const HandlerCall& c) {
    // Called after the call is in the log, outside the log's lock.
    EXPECT_EQ(handler->Calls().back(), c);
    seen.push_back(ToString(c));
    // Thrown after the text is stored, so endEdit still appears in seen.
    if (c.kind == K::EndEdit) throw std::runtime_error("observer fails");
  });
  EXPECT_EQ(h->lpVtbl->beginEdit(h, 0), kResultOk);
  EXPECT_EQ(h->lpVtbl->performEdit(h, 0, 0), kResultOk);
  EXPECT_EQ(h->lpVtbl->endEdit(h, 0), kResultOk);  // what it throws stays in the host
  EXPECT_EQ(seen, (std::vector<std::string>{"beginEdit(0)", "performEdit(0, 0)", "endEdit(0)"}));
  // A null observer ends the notifications but not the logging: seen stays at 3 while the log
  // grows to 4.
  handler->OnCall(nullptr);
  EXPECT_EQ(h->lpVtbl->restartComponent(h, 1), kResultOk);
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(handler->CallCount(), 4u);
}

TEST(ComponentHandler, CallsFromManyThreadsAreAllKept) {
  auto handler = MakeRef<ComponentHandler>();
  constexpr int kThreads = 4, kCalls = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      IComponentHandler* h = handler->Iface();
      for (int i = 0; i < kCalls; ++i) {
        // The paired addRef and release make the threads contend for the count; one lost update
        // would leave it different from 1 at the end.
        h->lpVtbl->addRef(h);
        // The thread's number serves as the parameter ID and the loop index as the value, so a
        // logged call shows which thread made it and when in its sequence.
        h->lpVtbl->performEdit(h, static_cast<ParamID>(t), i);
        h->lpVtbl->release(h);
      }
    });
  }
  for (auto& th : threads) th.join();
  auto calls = handler->Calls();
  ASSERT_EQ(calls.size(), size_t{kThreads * kCalls});
  // Each thread's calls keep their order.
  std::vector<double> last(kThreads, -1);
  // Threads may interleave freely, but the values under one ID must rise strictly. Starting from
  // -1 lets the first value, 0, pass.
  for (const HandlerCall& c : calls) {
    EXPECT_GT(c.value, last[c.id]);
    last[c.id] = c.value;
  }
  EXPECT_EQ(handler->RefCount(), 1u);
}

}  // namespace
}  // namespace tessel::host
