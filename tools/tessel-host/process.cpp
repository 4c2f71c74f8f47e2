// tessel-host process BUNDLE IN.wav OUT.wav [--set ID=VALUE]...
//     [--automate ID@SECONDS=VALUE]... [--block N] [--rate HZ]
//
// Renders a file through the first audio effect class, offline, block by
// block. File channels go to the main input bus's channels in order (missing
// ones silent, extra ones dropped); the output file has the main output
// bus's channel count, the input's sample rate and, where it can, the
// input's format. --set values are set on the controller and sent to the
// processor at offset 0 of the first block; --automate points arrive as
// parameter changes at their exact sample (SECONDS times the file's rate)
// inside the block that holds it. --rate changes only the rate given to
// setupProcessing.

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "tessel/core/format.h"
#include "tools/hostlib/automation.h"
#include "tools/hostlib/processing.h"
#include "tools/tessel-host/args.h"
#include "tools/tessel-host/commands.h"
#include "tools/tessel-host/wav.h"

namespace tessel::host::cli {

using namespace vst3;

namespace {

Error render(const std::string& bundle, const std::string& inPath, const std::string& outPath,
             const Args& args, bool& created);

}  // namespace

Error Process(std::span<const std::string> argv) {
  auto args = Parse(argv, {"set", "automate", "block", "rate"});
  if (!args) return args.error();
  if (args->positional.size() != 3) return Error::New("process: want BUNDLE IN.wav OUT.wav");
  const std::string& inPath = args->positional[1];
  const std::string& outPath = args->positional[2];
  std::error_code ec;
  if (std::filesystem::equivalent(inPath, outPath, ec)) {
    return Errorf("process: %s is the input file", outPath);
  }
  bool created = false;
  Error err = render(args->positional[0], inPath, outPath, *args, created);
  // No half-written output is left behind.
  if (err && created) std::filesystem::remove(outPath, ec);
  return err;
}

namespace {

Error render(const std::string& bundle, const std::string& inPath, const std::string& outPath,
             const Args& args, bool& created) {
  int32_t block = 512;
  if (const std::string* b = args.Last("block")) {
    auto v = ParseInt("--block", *b, 1, 1 << 16);
    if (!v) return v.error();
    block = static_cast<int32_t>(*v);
  }
  std::vector<ParamSet> sets;
  for (const std::string& s : args.All("set")) {
    auto v = ParseSet(s);
    if (!v) return v.error();
    sets.push_back(*v);
  }
  std::vector<ParamAutomation> autos;
  for (const std::string& s : args.All("automate")) {
    auto v = ParseAutomation(s);
    if (!v) return v.error();
    autos.push_back(*v);
  }

  auto reader = AudioReader::Open(inPath);
  if (!reader) return reader.error();
  AudioReader& in = **reader;

  double rate = in.SampleRate();
  if (const std::string* r = args.Last("rate")) {
    auto v = ParseNumber("--rate", *r, 1, 10e6);
    if (!v) return v.error();
    rate = *v;
  }

  auto effect = LoadEffect(bundle);
  if (!effect) return effect.error();
  auto instance = NewInstance(*effect);
  if (!instance) return instance.error();
  Instance& inst = **instance;

  auto params = inst.GetParameters();
  if (!params) return Errorf("%s: %w", effect->cls.name, params.error());
  for (const ParamSet& s : sets) {
    if (Error err = CheckParameter(*params, s.id)) return Errorf("--set: %w", err);
  }
  Automation automation;
  for (const ParamAutomation& a : autos) {
    if (Error err = CheckParameter(*params, a.id)) return Errorf("--automate: %w", err);
    automation.Add(a.id, std::llround(a.seconds * in.SampleRate()), a.value);
  }

  ProcessingOptions opts;
  opts.processMode = kOffline;
  opts.maxSamplesPerBlock = block;
  opts.sampleRate = rate;
  opts.maxPointsPerQueue = std::max<int32_t>(256, static_cast<int32_t>(autos.size()) + 1);
  auto processing = Processing::Start(inst, opts);
  if (!processing) return Errorf("%s: %w", effect->cls.name, processing.error());
  Processing& proc = **processing;
  if (proc.OutputBusCount() < 1 || proc.OutputChannels(0) < 1) {
    return Errorf("%s: the plug-in has no audio output bus", effect->cls.name);
  }
  int32_t inChannels = proc.InputBusCount() > 0 ? proc.InputChannels(0) : 0;
  int32_t outChannels = proc.OutputChannels(0);

  auto writer = AudioWriter::Create(outPath, in.SampleRate(), outChannels, in.Format());
  if (!writer) return writer.error();
  created = true;

  for (const ParamSet& s : sets) {
    if (Error err = proc.SetParameter(s.id, s.value)) {
      return Errorf("%s: --set: %w", effect->cls.name, err);
    }
  }

  // File channel c reads into input channel c; the others into nothing.
  std::vector<float*> readInto(static_cast<size_t>(in.Channels()), nullptr);
  for (int32_t c = 0; c < inChannels && c < in.Channels(); ++c) {
    readInto[static_cast<size_t>(c)] = proc.Input(0, c);
  }
  std::vector<const float*> writeFrom(static_cast<size_t>(outChannels));
  for (int32_t c = 0; c < outChannels; ++c) writeFrom[static_cast<size_t>(c)] = proc.Output(0, c);

  int64_t total = 0;
  for (;;) {
    auto got = in.Read(readInto, block);
    if (!got) return got.error();
    int32_t n = *got;
    if (n == 0) break;
    // Channels the file lacks, and a short last block's tail, are silent.
    for (int32_t c = 0; c < inChannels; ++c) {
      float* ch = proc.Input(0, c);
      int32_t from = c < in.Channels() ? n : 0;
      std::fill(ch + from, ch + block, 0.0f);
    }
    automation.Deliver(proc.InputChanges(), total, n);
    tresult r = proc.Process(n);
    if (r != kResultOk) {
      return Errorf("%s: process at sample %d: %s", effect->cls.name, total, ResultName(r));
    }
    if (Error err = (*writer)->Write(writeFrom, n)) return err;
    total += n;
  }
  if (Error err = proc.Stop()) return Errorf("%s: %w", effect->cls.name, err);
  if (Error err = (*writer)->Close()) return err;
  std::printf("%s: %lld frames, %d channels, %d Hz (plug-in at %s Hz, blocks of %d)\n",
              outPath.c_str(), static_cast<long long>(total), outChannels, in.SampleRate(),
              FormatFloat(rate).c_str(), block);
  return {};
}

}  // namespace

}  // namespace tessel::host::cli
