// Runs the Lumavox processor on a generated stereo block with the left
// switch off and prints the RMS of each channel before and after.
#include <cmath>
#include <cstdio>
#include <vector>

#include "plugins/spatial/lumavox/processor.h"

namespace {

double rms(std::span<const float> ch) {
  double sum = 0;
  for (float s : ch) sum += double(s) * s;
  // An empty channel gives 0 instead of a division by zero.
  return ch.empty() ? 0 : std::sqrt(sum / double(ch.size()));
}

}  // namespace

int main() {
  constexpr size_t kSamples = 4800;
  constexpr double kRate = 48000;
  lumavox::processor p;
  if (auto err = p.Initialize(kRate, kSamples)) {
    std::fprintf(stderr, "initialize: %s\n", err.Message().c_str());
    return 1;
  }
  p.Channels()[0]->SetNormalized(0);  // Left off, Right on

  // The outputs start at 1.0, not at silence, so a channel the processor never wrote would show an
  // RMS of 1.0000.
  std::vector<float> inL(kSamples), inR(kSamples), outL(kSamples, 1.0f), outR(kSamples, 1.0f);
  for (size_t i = 0; i < kSamples; ++i) {
    // 4800 samples at 48000 Hz last 0.1 s, which is 44 whole cycles of 440 Hz and 66 of 660 Hz.
    // The input RMS is therefore the amplitude over the square root of 2: 0.3536 on the left and
    // 0.1768 on the right.
    inL[i] = float(0.5 * std::sin(2 * M_PI * 440.0 * double(i) / kRate));
    inR[i] = float(0.25 * std::sin(2 * M_PI * 660.0 * double(i) / kRate));
  }
  auto ctx = tessel::process::NewContext(kSamples, p.GetParameters());
  tessel::process::Channel ins[] = {inL, inR};
  tessel::process::Channel outs[] = {outL, outR};
  ctx->Input = ins;
  ctx->Output = outs;
  ctx->SampleRate = kRate;
  // The block length has to be in place before ProcessAudio runs on the context.
  ctx->SetNumSamples(kSamples);
  p.ProcessAudio(*ctx);

  std::printf("Lumavox on %zu samples at %.0f Hz, Left %s, Right %s\n", kSamples, kRate,
              p.Channels()[0]->FormatValue(p.Channels()[0]->GetNormalized()).c_str(),
              p.Channels()[1]->FormatValue(p.Channels()[1]->GetNormalized()).c_str());
  std::printf("  left : input RMS %.4f  output RMS %.4f\n", rms(inL), rms(outL));
  std::printf("  right: input RMS %.4f  output RMS %.4f\n", rms(inR), rms(outR));
  return 0;
}
