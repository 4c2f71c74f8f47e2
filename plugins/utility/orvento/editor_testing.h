#pragma once

// For tests and benchmarks of Orvento's editor without a host: the
// editor's parameters over a processor of the test's own (an edit sets the
// parameter, the host is told nothing), an editor context of the kit's
// fake host with them, and a stereo block of audio through the processor.

#include <cstddef>
#include <memory>
#include <vector>

#include "plugins/utility/orvento/processor.h"
#include "tessel/plugin/editor.h"
#include "tessel/ui/editorkit/testing.h"

namespace orvento::testing {

class instanceAccess final : public tessel::plugin::EditorParameterAccess {
 public:
  explicit instanceAccess(processor& p) : p_(p) {}
  std::shared_ptr<tessel::param::Registry> Registry() const override { return p_.GetParameters(); }
  tessel::Error SetParamNormalized(uint32_t id, double v) const override {
    p_.GetParameters()->Get(id)->SetNormalized(v);
    return {};
  }
  void NotifyBeginEdit(uint32_t) const override {}
  void NotifyPerformEdit(uint32_t, double) const override {}
  void NotifyEndEdit(uint32_t) const override {}

 private:
  processor& p_;
};

// The fake host's context with the processor's parameters.
inline tessel::plugin::EditorContext editorContext(tessel::editorkit::testing::fakeHost& host, processor& p) {
  tessel::plugin::EditorContext ctx = host.context();
  ctx.Parameters = tessel::plugin::EditorParameters(std::make_shared<instanceAccess>(p));
  return ctx;
}

// A block of n stereo samples at 48 kHz, sample(i, channel) in, through
// the processor on each run; `in` may be changed between runs.
struct audioBlock {
  template <class Sample>
  audioBlock(processor& p, size_t frames, Sample sample)
      : proc(p), n(frames), ctx(tessel::process::NewContext(static_cast<int32_t>(frames), p.GetParameters())) {
    for (size_t c = 0; c < 2; ++c) {
      for (size_t i = 0; i < n; ++i) in[c].push_back(static_cast<float>(sample(i, c)));
      out[c].assign(n, 0);
      ins[c] = in[c];
      outs[c] = out[c];
    }
  }
  audioBlock(const audioBlock&) = delete;
  audioBlock& operator=(const audioBlock&) = delete;

  void run() {
    ctx->Input = ins;
    ctx->Output = outs;
    ctx->SampleRate = 48000;
    ctx->SetNumSamples(static_cast<int64_t>(n));
    proc.ProcessAudio(*ctx);
  }

  processor& proc;
  const size_t n;
  std::vector<float> in[2], out[2];
  std::unique_ptr<tessel::process::Context> ctx;
  tessel::process::Channel ins[2], outs[2];
};

}  // namespace orvento::testing
