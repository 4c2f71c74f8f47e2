// tessel-host state BUNDLE --save FILE [--set ID=VALUE]...
// tessel-host state BUNDLE --load FILE
//
// --save writes the component state (IComponent::getState) of a fresh
// instance of the first audio effect class. --set values reach the
// processor the way a host sends them: set on the controller, then as
// parameter changes at offset 0 of one short silent block, offline.
// --load hands the file to setState and the controller's
// setComponentState, then prints every parameter: ID, title, normalised
// value and its text. The component's setState decides whether the load
// worked; a controller that answers setComponentState with anything else
// than kResultOk (kNotImplemented, from the SDK's single-component helper)
// is reported and ignored, as hosts do.

#include <cstdio>
#include <fstream>
#include <iterator>

#include "tessel/core/format.h"
#include "tools/hostlib/processing.h"
#include "tools/tessel-host/args.h"
#include "tools/tessel-host/commands.h"

namespace tessel::host::cli {

using namespace vst3;

namespace {

// The largest state file --load reads.
constexpr std::streamsize kMaxStateFile = std::streamsize{256} << 20;

Result<std::vector<uint8_t>> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return Unexpected(Errorf("%s: cannot open", path));
  std::streamsize size = f.tellg();
  if (size < 0) return Unexpected(Errorf("%s: cannot read", path));
  if (size > kMaxStateFile) return Unexpected(Errorf("%s: larger than 256 MiB", path));
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  f.seekg(0);
  if (size > 0 && !f.read(reinterpret_cast<char*>(bytes.data()), size)) {
    return Unexpected(Errorf("%s: cannot read", path));
  }
  return bytes;
}

Error writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return Errorf("%s: cannot create", path);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (!f) return Errorf("%s: cannot write", path);
  return {};
}

}  // namespace

Error State(std::span<const std::string> argv) {
  auto args = Parse(argv, {"save", "load", "set"});
  if (!args) return args.error();
  if (args->positional.size() != 1)
    return Error::New("state: want BUNDLE --save FILE or --load FILE");
  const std::string* save = args->Last("save");
  const std::string* load = args->Last("load");
  if ((save == nullptr) == (load == nullptr)) {
    return Error::New("state: want exactly one of --save FILE and --load FILE");
  }
  std::vector<ParamSet> sets;
  for (const std::string& s : args->All("set")) {
    auto v = ParseSet(s);
    if (!v) return v.error();
    sets.push_back(*v);
  }
  if (load != nullptr && !sets.empty()) return Error::New("state: --set goes with --save only");

  auto effect = LoadEffect(args->positional[0]);
  if (!effect) return effect.error();
  auto instance = NewInstance(*effect);
  if (!instance) return instance.error();
  Instance& inst = **instance;
  const std::string& name = effect->cls.name;

  auto params = inst.GetParameters();
  if (!params) return Errorf("%s: %w", name, params.error());

  if (save != nullptr) {
    if (!sets.empty()) {
      for (const ParamSet& s : sets) {
        if (Error err = CheckParameter(*params, s.id)) return Errorf("--set: %w", err);
      }
      ProcessingOptions opts;
      opts.processMode = kOffline;
      opts.maxSamplesPerBlock = 32;
      auto proc = Processing::Start(inst, opts);
      if (!proc) return Errorf("%s: %w", name, proc.error());
      for (const ParamSet& s : sets) {
        if (Error err = (*proc)->SetParameter(s.id, s.value))
          return Errorf("%s: --set: %w", name, err);
      }
      tresult r = (*proc)->Process(32);
      if (r != kResultOk) return Errorf("%s: process: %s", name, ResultName(r));
      if (Error err = (*proc)->Stop()) return Errorf("%s: %w", name, err);
    }
    auto bytes = inst.GetState();
    if (!bytes) return Errorf("%s: %w", name, bytes.error());
    if (Error err = writeFile(*save, *bytes)) return err;
    std::printf("%s: %zu bytes of %s state\n", save->c_str(), bytes->size(), name.c_str());
    return {};
  }

  auto bytes = readFile(*load);
  if (!bytes) return bytes.error();
  auto controllerAnswer = inst.LoadState(*bytes);
  if (!controllerAnswer) return Errorf("%s: %w", name, controllerAnswer.error());
  if (*controllerAnswer != kResultOk) {
    std::printf("the controller answered setComponentState with %s: ignored, as hosts do; the "
                "component's setState decides\n",
                ResultName(*controllerAnswer).c_str());
  }
  for (const ParamDesc& p : *params) {
    double v = inst.GetNormalized(p.id);
    auto text = inst.GetValueText(p.id, v);
    std::printf("%u %s %s %s\n", p.id, Quote(p.title).c_str(), FormatFloat(v).c_str(),
                text ? Quote(*text).c_str() : "(no text)");
  }
  return {};
}

}  // namespace tessel::host::cli
