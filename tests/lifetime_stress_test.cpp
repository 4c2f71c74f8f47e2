// A misbehaving host, for ThreadSanitizer and AddressSanitizer: an audio
// thread keeps processing an instance while another thread sets it up again
// or releases it for good. The module must never touch freed memory: a
// process call in flight keeps what it uses alive, and a call after the
// release finds the handle gone.
//
// The audio thread calls the exported FwAudioProcess with the instance's
// handle, as the component object's process slot does: a host that calls a
// slot of an object it has released would read the released object itself,
// which no module can prevent; the module's own objects are what is tested.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/bundles.h"

namespace tessel {
namespace {

using namespace vst3;
using Clock = std::chrono::steady_clock;

const char* iid(const IID& id) { return reinterpret_cast<const char*>(id.data()); }

using ProcessFn = tresult (*)(uintptr_t, ProcessData*);
using BusCountFn = int32_t (*)(uintptr_t, int32_t, int32_t);

// One Lumavox instance set up and processing, driven through the raw
// interface so that the test decides when each reference goes. Its stereo
// buffers and block live in the test, not in the module.
class RawInstance {
 public:
  static constexpr int32_t kBlock = 64;

  explicit RawInstance(const host::Module& m) {
    IPluginFactory* f = m.Factory();
    PClassInfo info{};
    EXPECT_EQ(f->lpVtbl->getClassInfo(f, 0, &info), kResultOk);
    void* obj = nullptr;
    EXPECT_EQ(f->lpVtbl->createInstance(f, info.cid, iid(IID_IComponent), &obj), kResultOk);
    component_ = static_cast<IComponent*>(obj);
    EXPECT_EQ(component_->lpVtbl->initialize(component_, nullptr), kResultOk);
    void* ap = nullptr;
    EXPECT_EQ(component_->lpVtbl->queryInterface(component_, iid(IID_IAudioProcessor), &ap), kResultOk);
    processor_ = static_cast<IAudioProcessor*>(ap);
    Setup(kBlock);
    EXPECT_EQ(component_->lpVtbl->setActive(component_, 1), kResultOk);
    EXPECT_EQ(processor_->lpVtbl->setProcessing(processor_, 1), kResultOk);

    for (int c = 0; c < 2; ++c) {
      in_[c].assign(kBlock, c ? -0.25f : 0.5f);
      out_[c].assign(kBlock, 0.0f);
      inPtrs_[c] = in_[c].data();
      outPtrs_[c] = out_[c].data();
    }
    inBus_.numChannels = outBus_.numChannels = 2;
    inBus_.channelBuffers32 = inPtrs_;
    outBus_.channelBuffers32 = outPtrs_;
    data_.symbolicSampleSize = kSample32;
    data_.numSamples = kBlock;
    data_.numInputs = data_.numOutputs = 1;
    data_.inputs = &inBus_;
    data_.outputs = &outBus_;
  }
  RawInstance(const RawInstance&) = delete;
  RawInstance& operator=(const RawInstance&) = delete;
  ~RawInstance() { Release(); }

  tresult Setup(int32_t maxBlock) {
    ProcessSetup setup{kRealtime, kSample32, maxBlock, 48000};
    return processor_->lpVtbl->setupProcessing(processor_, &setup);
  }

  // The final release, with processing still on: no setProcessing(0),
  // setActive(0) or terminate first.
  void Release() {
    if (processor_) processor_->lpVtbl->release(processor_);
    if (component_) component_->lpVtbl->release(component_);
    processor_ = nullptr;
    component_ = nullptr;
  }

  ProcessData* Data() noexcept { return &data_; }
  float FirstOutput() const noexcept { return out_[0][0]; }

 private:
  IComponent* component_ = nullptr;
  IAudioProcessor* processor_ = nullptr;
  std::vector<float> in_[2], out_[2];
  float* inPtrs_[2] = {};
  float* outPtrs_[2] = {};
  AudioBusBuffers inBus_{}, outBus_{};
  ProcessData data_{};
};

class Lifetime : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = testing::Lumavox();
    process_ = testing::Exported<ProcessFn>(*module_, "FwAudioProcess");
    busCount_ = testing::Exported<BusCountFn>(*module_, "FwComponentGetBusCount");
  }

  // The handle of the newest instance: handles count up and are never
  // reused, and every live Lumavox handle answers one audio output bus. The
  // search goes on from the last handle found by any test of this binary,
  // however many instances the tests before made.
  uintptr_t newestHandle() {
    for (uintptr_t h = last_ + 1; h < last_ + 1000; ++h) {
      if (busCount_(h, kAudio, kOutput) == 1) last_ = h;
    }
    return last_;
  }

  std::shared_ptr<host::Module> module_;
  ProcessFn process_ = nullptr;
  BusCountFn busCount_ = nullptr;
  static inline uintptr_t last_ = 0;
};

// The instance is released at a different moment of the audio thread's work
// every round: before its first call, during calls, between them.
TEST_F(Lifetime, ReleasedWhileAnotherThreadProcesses) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(1200);
  int rounds = 0, released = 0;
  for (; Clock::now() < deadline; ++rounds) {
    RawInstance inst(*module_);
    const uintptr_t h = newestHandle();
    ASSERT_NE(h, 0u);
    std::atomic<bool> started{false};
    std::atomic<int> processed{0};
    std::thread audio([&] {
      started.store(true);
      // Until the handle is gone: from then on every call finds nothing.
      while (process_(h, inst.Data()) == kResultOk) processed.fetch_add(1, std::memory_order_relaxed);
    });
    while (!started.load()) std::this_thread::yield();
    for (int spin = rounds % 64; spin > 0; --spin) std::this_thread::yield();
    inst.Release();
    audio.join();
    if (processed.load() > 0) ++released;
    EXPECT_EQ(process_(h, inst.Data()), kResultFalse);
  }
  EXPECT_GT(rounds, 10);
  EXPECT_GT(released, 0);  // some releases did meet calls in flight
}

// Setups replace everything the audio path uses while calls are in flight.
TEST_F(Lifetime, SetUpAgainWhileAnotherThreadProcesses) {
  RawInstance inst(*module_);
  const uintptr_t h = newestHandle();
  ASSERT_NE(h, 0u);
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0}, failures{0};
  std::thread audio([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      if (process_(h, inst.Data()) != kResultOk) failures.fetch_add(1);
      blocks.fetch_add(1, std::memory_order_relaxed);
    }
  });
  const auto deadline = Clock::now() + std::chrono::milliseconds(1200);
  int setups = 0;
  for (; Clock::now() < deadline; ++setups) {
    if (inst.Setup(RawInstance::kBlock << (setups % 4)) != kResultOk) ADD_FAILURE() << "setup failed";
  }
  stop.store(true);
  audio.join();
  EXPECT_GT(setups, 10);
  EXPECT_GT(blocks.load(), 10);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(inst.FirstOutput(), 0.5f);  // the left switch is on: the input came through
}

}  // namespace
}  // namespace tessel
