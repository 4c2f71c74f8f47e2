// The parameters probe: a stereo effect with N continuous parameters, for
// measuring how the framework's costs grow with the parameter count. N is
// read from TESSEL_PARAMS_PROBE_COUNT when an instance is made (1 to
// 100 000; 100 without it). The parameters have the IDs 0 .. N-1, titles
// "Param 1" .. "Param N", the unit "dB" and the range -24..24 around a
// default of 0. A factory program list of four programs, behind parameter
// N, sets every parameter; its state is the parameters' values.
// TESSEL_PARAMS_PROBE_STORAGE names what it asks of the process context's
// block-sized storage: "scratch" (the scratch buffers), "changes" (a change
// per sample), or both ("scratch,changes"); nothing without it.
//
// It exports the bytes the last instance's own parameter objects took on
// the heap, so that a measurement can tell the product's parameters from
// what the framework holds for them.
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/core/export.h"
#include "tessel/core/fault.h"
#include "tessel/param/builder.h"
#include "tessel/plugin/base_processor.h"
#include "tessel/runtime/product.h"

namespace tessel::probe {
namespace {

constexpr int32_t kDefaultCount = 100;
constexpr int32_t kMaxCount = 100000;
constexpr int32_t kPrograms = 4;

std::atomic<int64_t> lastParameterBytes{0};

int32_t countFromEnvironment() {
  const char* text = std::getenv("TESSEL_PARAMS_PROBE_COUNT");
  if (!text || !*text) return kDefaultCount;
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (*end != '\0' || n < 1 || n > kMaxCount) return kDefaultCount;
  return static_cast<int32_t>(n);
}

plugin::ProcessStorage storageFromEnvironment() {
  const char* text = std::getenv("TESSEL_PARAMS_PROBE_STORAGE");
  const std::string_view names = text ? text : "";
  return {.ScratchBuffers = names.find("scratch") != std::string_view::npos,
          .ChangePerSample = names.find("changes") != std::string_view::npos};
}

int64_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<int64_t>(m.uordblks + m.hblkhd);
}

// The normalised value program `program` gives parameter k.
double programValue(int32_t program, size_t k) {
  return static_cast<double>((k * 7 + static_cast<size_t>(program) * 31) % 97) / 96.0;
}

class paramsProbe final : public plugin::BaseProcessor, public plugin::FactoryProgramProvider {
 public:
  paramsProbe() : count_(countFromEnvironment()) {
    UseProcessStorage(storageFromEnvironment());
    // What the product makes for its parameters, counted while it makes
    // them (instances are made one at a time by the measurements).
    std::vector<std::shared_ptr<param::Parameter>> made;
    made.reserve(static_cast<size_t>(count_));
    params_.reserve(made.capacity());
    const int64_t before = heapInUse();
    for (int32_t i = 0; i < count_; ++i) {
      made.push_back(param::New(static_cast<uint32_t>(i), "Param " + std::to_string(i + 1))
                         .Range(-24, 24)
                         .Default(0)
                         .Unit("dB")
                         .Build());
    }
    lastParameterBytes.store(heapInUse() - before);
    for (const auto& p : made) params_.push_back(p.get());
    Must(GetParameters()->Add(made));
  }

  void ProcessAudio(process::Context& ctx) override { ctx.PassThrough(); }

  plugin::FactoryProgramList FactoryPrograms() override {
    plugin::FactoryProgramList list;
    list.ID = 1;
    list.Name = "Factory";
    list.ParameterID = static_cast<uint32_t>(count_);
    list.Names = {"Init", "Low", "Mid", "High"};
    static_assert(kPrograms == 4);
    return list;
  }

  // Every parameter takes the program's value.
  void ApplyFactoryProgram(int32_t index) override {
    for (size_t k = 0; k < params_.size(); ++k) params_[k]->SetNormalized(programValue(index, k));
  }

 private:
  int32_t count_;
  std::vector<param::Parameter*> params_;
};

class paramsPlugin final : public plugin::Plugin {
 public:
  plugin::Info GetInfo() override {
    return {.ID = "audio.tessel.probe.params", .Name = "Tessel Params Probe", .Version = "1.0.0",
            .Vendor = "Tessel", .Category = "Fx"};
  }
  std::unique_ptr<plugin::Processor> CreateProcessor() override { return std::make_unique<paramsProbe>(); }
};

const bool registered = [] {
  runtime::Product product;
  product.Name = "Tessel Params Probe";
  product.Classes = {std::make_shared<paramsPlugin>()};
  runtime::RegisterAtLoad(product);
  return true;
}();

}  // namespace
}  // namespace tessel::probe

extern "C" {

// Heap bytes the parameter objects of the instance made last took.
TESSEL_EXPORT int64_t tesselParamsProbeParameterBytes() { return tessel::probe::lastParameterBytes.load(); }

}  // extern "C"
