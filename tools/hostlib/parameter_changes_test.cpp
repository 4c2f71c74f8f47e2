/*
 * Checks the parameter lists both through the function tables, as a plug-in would call them, and
 * through the host-side methods. The tests cover queue lookup by ID, point order, refusal when
 * storage is full, reuse without allocation and the shared reference count. Small capacities are
 * chosen so that the limits are reached within a few calls.
 */
#include "tools/hostlib/parameter_changes.h"

#include <gtest/gtest.h>

#include "tests/support/alloc_counter.h"

namespace tessel::host {
namespace {

using namespace vst3;

// Reads a queue back through its table.
std::vector<ParamPoint> points(IParamValueQueue* q) {
  // Goes through getPointCount and getPoint instead of Points(), so the table functions are tested
  // as well.
  std::vector<ParamPoint> out;
  int32_t n = q->lpVtbl->getPointCount(q);
  for (int32_t i = 0; i < n; ++i) {
    ParamPoint p;
    EXPECT_EQ(q->lpVtbl->getPoint(q, i, &p.sampleOffset, &p.value), kResultOk);
    out.push_back(p);
  }
  return out;
}

TEST(ParameterChanges, QueuesByIDThroughTheTable) {
  auto changes = MakeRef<ParameterChanges>(4, 8);
  IParameterChanges* c = changes->Iface();
  ParamID a = 10, b = 20;
  // Starts at a value no valid index has, so the first check proves that the call wrote it.
  int32_t index = -1;
  IParamValueQueue* qa = c->lpVtbl->addParameterData(c, &a, &index);
  ASSERT_NE(qa, nullptr);
  EXPECT_EQ(index, 0);
  IParamValueQueue* qb = c->lpVtbl->addParameterData(c, &b, &index);
  EXPECT_EQ(index, 1);
  // The same ID gives the same queue again.
  EXPECT_EQ(c->lpVtbl->addParameterData(c, &a, &index), qa);
  EXPECT_EQ(index, 0);

  EXPECT_EQ(c->lpVtbl->getParameterCount(c), 2);
  EXPECT_EQ(c->lpVtbl->getParameterData(c, 1), qb);
  // Two queues are in use out of four, so index 2 exists in the pool but must still be hidden.
  EXPECT_EQ(c->lpVtbl->getParameterData(c, 2), nullptr);
  EXPECT_EQ(c->lpVtbl->getParameterData(c, -1), nullptr);
  EXPECT_EQ(qa->lpVtbl->getParameterId(qa), 10u);
  EXPECT_EQ(qb->lpVtbl->getParameterId(qb), 20u);
  EXPECT_EQ(c->lpVtbl->addParameterData(c, nullptr, &index), nullptr);
}

TEST(ParameterChanges, PointsStayInOffsetOrderWithTiesInArrivalOrder) {
  auto changes = MakeRef<ParameterChanges>(1, 8);
  IParamValueQueue* q = changes->AddQueue(5)->Iface();
  int32_t index = -1;
  // Each index is the position at the moment of insertion. The second 300 goes behind 100 and 300,
  // at 2. The last 100 meets 0, 100, 300, 300 and also lands at 2.
  struct Add {
    int32_t offset;
    double value;
    int32_t index;
  } adds[] = {{300, 0.3, 0}, {100, 0.1, 0}, {300, 0.4, 2}, {0, 0.0, 0}, {100, 0.2, 2}};
  for (const Add& a : adds) {
    ASSERT_EQ(q->lpVtbl->addPoint(q, a.offset, a.value, &index), kResultOk);
    EXPECT_EQ(index, a.index) << a.offset << " " << a.value;
  }
  std::vector<ParamPoint> want = {{0, 0.0}, {100, 0.1}, {100, 0.2}, {300, 0.3}, {300, 0.4}};
  EXPECT_EQ(points(q), want);

  // AppendPoint keeps the caller's order.
  auto raw = MakeRef<ParameterChanges>(1, 4);
  // The offsets 50 and then 10 would be swapped by AddPoint, so keeping them shows that no sorting
  // took place.
  ParamValueQueue* r = raw->AddQueue(6);
  EXPECT_EQ(r->AppendPoint(50, 0.5), 0);
  EXPECT_EQ(r->AppendPoint(10, 0.1), 1);
  EXPECT_EQ(points(r->Iface()), (std::vector<ParamPoint>{{50, 0.5}, {10, 0.1}}));

  // The queue holds five points, so 5 is the first index out of range. The -1 values must survive,
  // since a failed getPoint writes nothing.
  int32_t offset = -1;
  double value = -1;
  EXPECT_EQ(q->lpVtbl->getPoint(q, 5, &offset, &value), kInvalidArgument);
  EXPECT_EQ(q->lpVtbl->getPoint(q, -1, &offset, &value), kInvalidArgument);
  EXPECT_EQ(q->lpVtbl->getPoint(q, 0, nullptr, &value), kInvalidArgument);
  EXPECT_EQ(offset, -1);
  EXPECT_EQ(value, -1);
}

TEST(ParameterChanges, FullQueuesAndListsRefuse) {
  // Room for two queues of two points each.
  auto changes = MakeRef<ParameterChanges>(2, 2);
  EXPECT_TRUE(changes->AddPoint(1, 0, 0.1));
  EXPECT_TRUE(changes->AddPoint(1, 1, 0.2));
  EXPECT_FALSE(changes->AddPoint(1, 2, 0.3));  // queue full
  EXPECT_TRUE(changes->AddPoint(2, 0, 0.5));
  EXPECT_FALSE(changes->AddPoint(3, 0, 0.5));  // no queue left
  IParameterChanges* c = changes->Iface();
  ParamID id = 4;
  // Passing a null index is allowed, and the failed request still adds to the refusal count.
  EXPECT_EQ(c->lpVtbl->addParameterData(c, &id, nullptr), nullptr);
  IParamValueQueue* q = changes->Find(1)->Iface();
  EXPECT_EQ(q->lpVtbl->addPoint(q, 9, 0.9, nullptr), kResultFalse);
  // The four are the third point for ID 1, the point for ID 3, the queue asked for ID 4, and the
  // late point sent through the table.
  EXPECT_EQ(changes->Refused(), 4u);
  EXPECT_EQ(changes->QueueCount(), 2);
}

TEST(ParameterChanges, ClearAndReuseAllocateNothing) {
  auto changes = MakeRef<ParameterChanges>(8, 16);
  // Opened after the list is built, so the storage reserved by the constructor is not counted.
  testing::AllocationScope scope;
  for (int block = 0; block < 1000; ++block) {
    for (ParamID id = 0; id < 8; ++id) {
      // Eight IDs with sixteen points each fill the list exactly. The shift by block % 3 gives a
      // slot different IDs over time: slot 0 serves 0, 1, 2 and then 0 again.
      for (int32_t p = 0; p < 16; ++p) ASSERT_TRUE(changes->AddPoint(id + block % 3, p * 4, 0.5));
    }
    ASSERT_EQ(changes->QueueCount(), 8);
    changes->Clear();
    ASSERT_EQ(changes->QueueCount(), 0);
  }
  EXPECT_EQ(scope.Count(), 0u);
  // A cleared list starts from empty queues.
  changes->AddPoint(99, 1, 1.0);
  // Slot 0 held sixteen points before the last Clear, so a count of one shows that none were
  // carried over.
  EXPECT_EQ(changes->Queue(0)->Id(), 99u);
  EXPECT_EQ(changes->Queue(0)->PointCount(), 1);
}

TEST(ParameterChanges, QueuesShareTheListsReferenceCount) {
  auto changes = MakeRef<ParameterChanges>(2, 2);
  IParamValueQueue* q = changes->AddQueue(1)->Iface();
  // MakeRef leaves one reference, and adding one through the queue makes two on the list.
  EXPECT_EQ(q->lpVtbl->addRef(q), 2u);
  EXPECT_EQ(changes->RefCount(), 2u);
  void* obj = nullptr;
  // A successful query adds the third reference, which the caller has to release.
  ASSERT_EQ(q->lpVtbl->queryInterface(q, reinterpret_cast<const char*>(IID_IParamValueQueue.data()),
                                      &obj),
            kResultOk);
  EXPECT_EQ(obj, q);
  EXPECT_EQ(changes->RefCount(), 3u);
  // These two releases undo addRef and queryInterface, leaving the one reference that changes
  // holds.
  q->lpVtbl->release(q);
  EXPECT_EQ(q->lpVtbl->release(q), 1u);
}

}  // namespace
}  // namespace tessel::host
