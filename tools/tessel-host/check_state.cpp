// The state group: both sides' state saved and loaded into a fresh
// instance with every parameter restored; an empty, a truncated and a
// corrupted stream refused or ignored without a crash and without changing
// the instance.
//
// An instance "changes" when a parameter's value moves or, for a plug-in
// whose getState gives the same bytes twice, when its state does. A
// corrupted stream may be taken (a flipped bit of a value is a value), but
// then every value stays a value; a stream that is refused, and an empty or
// truncated one, must leave the instance as it was.

#include <cmath>
#include <map>

#include "tessel/core/format.h"
#include "tools/hostlib/memory_stream.h"
#include "tools/hostlib/text.h"
#include "tools/tessel-host/check.h"

namespace tessel::host::cli::check {

using namespace vst3;

namespace {

constexpr double kTolerance = 1e-5;

// The parameters whose values a state carries: writable, and not a program
// selection (which moves the others when it is set).
std::vector<ParamDesc> stateParameters(const Instance& in) {
  std::vector<ParamDesc> out;
  auto all = in.GetParameters();
  if (!all) return out;
  for (const ParamDesc& p : WritableParameters(*all)) {
    if (!(p.flags & ParameterInfo::kIsProgramChange)) out.push_back(p);
  }
  return out;
}

std::string textOf(const Instance& in, ParamID id, double v) {
  auto t = in.GetValueText(id, v);
  return t ? *t : std::string();
}

bool sameValue(const Instance& in, ParamID id, double a, double b) {
  if (std::fabs(a - b) <= kTolerance) return true;
  std::string ta = textOf(in, id, a);
  return !ta.empty() && ta == textOf(in, id, b);
}

// A value different from the default that a host could set.
double otherValue(const ParamDesc& p) {
  double def = p.defaultNormalized;
  if (p.stepCount > 0) {
    int32_t k = std::max<int32_t>(1, static_cast<int32_t>(std::lround(0.3 * p.stepCount)));
    double v = static_cast<double>(k) / p.stepCount;
    if (std::fabs(v - def) < 0.5 / p.stepCount) v = def < 0.5 ? 1.0 : 0.0;
    return v;
  }
  return std::fabs(0.3 - def) < 0.05 ? 0.7 : 0.3;
}

struct Snapshot {
  std::map<ParamID, double> values;
  std::vector<uint8_t> bytes;
};

Snapshot snapshot(const Instance& in, const std::vector<ParamDesc>& params) {
  Snapshot s;
  for (const ParamDesc& p : params) s.values[p.id] = in.GetNormalized(p.id);
  if (auto b = in.GetState()) s.bytes = std::move(*b);
  return s;
}

// What moved between two snapshots, or "" when nothing did.
std::string difference(const Instance& in, const std::vector<ParamDesc>& params, const Snapshot& before,
                       const Snapshot& after, bool compareBytes) {
  for (const ParamDesc& p : params) {
    double a = before.values.at(p.id), b = after.values.at(p.id);
    if (!sameValue(in, p.id, a, b)) return Sprintf("parameter %d %q went from %v to %v", p.id, p.title, a, b);
  }
  if (compareBytes && before.bytes != after.bytes) {
    size_t at = 0;
    while (at < before.bytes.size() && at < after.bytes.size() && before.bytes[at] == after.bytes[at]) ++at;
    return Sprintf("its component state changed (%d bytes before, %d after, the first difference at byte %d)",
                   static_cast<int64_t>(before.bytes.size()), static_cast<int64_t>(after.bytes.size()),
                   static_cast<int64_t>(at));
  }
  return "";
}

tresult loadInto(IComponent* comp, std::span<const uint8_t> bytes) {
  auto s = MakeRef<MemoryStream>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  return CallSlot(comp, &IComponentVtbl::setState, kNotImplemented, s->Iface());
}

tresult loadController(IEditController* ec, std::span<const uint8_t> bytes, bool own) {
  auto s = MakeRef<MemoryStream>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  return own ? CallSlot(ec, &IEditControllerVtbl::setState, kNotImplemented, s->Iface())
             : CallSlot(ec, &IEditControllerVtbl::setComponentState, kNotImplemented, s->Iface());
}

// Positions spread over 0..size-1: all of them up to `all`, else `spread`.
std::vector<size_t> positions(size_t size, size_t all, size_t spread) {
  std::vector<size_t> out;
  if (size <= all) {
    for (size_t i = 0; i < size; ++i) out.push_back(i);
  } else {
    for (size_t i = 0; i < spread; ++i) out.push_back(i * size / spread);
    out.push_back(size - 1);
  }
  return out;
}

}  // namespace

void RunStateGroup(Reporter& rep, const Target& t) {
  auto first = NewCheckedInstance(t);
  if (!first) {
    Verdict v;
    v.Fail(first.error().Message());
    rep.ResultFrom("state", 0, v);
    return;
  }
  Instance& a = **first;
  std::vector<ParamDesc> params = stateParameters(a);
  std::vector<uint8_t> saved, savedController;
  bool haveController = false;

  rep.Run("save and restore", [&](Verdict& v) {
    // Every parameter away from its default, through the controller and a
    // parameter change, as a host's automation or its generic editor sets
    // them.
    if (a.Processor()) {
      ProcessingOptions o;
      o.maxSamplesPerBlock = 128;
      auto proc = Processing::Start(a, o);
      if (!proc) {
        v.Fail(proc.error().Message());
        return;
      }
      for (const ParamDesc& p : params) {
        if (Error err = (*proc)->SetParameter(p.id, otherValue(p))) {
          v.Fail(err.Message());
          return;
        }
      }
      for (int i = 0; i < 2; ++i) (*proc)->Process(128);
    } else {
      for (const ParamDesc& p : params) (void)a.SetNormalized(p.id, otherValue(p));
    }
    auto s = a.GetState();
    if (!s) {
      v.Fail(s.error().Message());
      return;
    }
    saved = std::move(*s);
    if (a.Controller()) {
      auto c = a.GetControllerState();
      if (c) {
        savedController = std::move(*c);
        haveController = true;
      } else if (const CallFailure* f = c.error().As<CallFailure>(); !f || f->code != kNotImplemented) {
        v.Fail(c.error().Message());
      }
    }
    auto second = NewCheckedInstance(t);
    if (!second) {
      v.Fail(second.error().Message());
      return;
    }
    Instance& b = **second;
    auto loaded = b.LoadState(saved);
    if (!loaded) {
      v.Fail(Sprintf("the saved state does not load into a fresh instance: %s", loaded.error().Message()));
      return;
    }
    if (haveController) {
      if (Error err = b.SetControllerState(savedController)) {
        v.Fail(Sprintf("the saved controller state does not load into a fresh instance: %s", err.Message()));
      }
    }
    int moved = 0;
    for (const ParamDesc& p : params) {
      double want = a.GetNormalized(p.id), got = b.GetNormalized(p.id);
      if (!sameValue(a, p.id, p.defaultNormalized, want)) ++moved;
      if (!sameValue(b, p.id, want, got)) {
        v.Fail(Sprintf("parameter %d %q: saved %v, restored %v", p.id, p.title, want, got));
      }
    }
    v.Note(Sprintf("a state of %d bytes%s; %d parameters restored in a fresh instance (%d away from their defaults)",
                   static_cast<int64_t>(saved.size()),
                   haveController ? Sprintf(" and a controller state of %d", static_cast<int64_t>(savedController.size()))
                                  : std::string(),
                   static_cast<int64_t>(params.size()), moved));
  });

  // The bad streams are tried on an instance that holds the saved state;
  // they come from a fresh instance's state, so that a partial load shows.
  auto target = NewCheckedInstance(t);
  auto other = NewCheckedInstance(t);
  std::vector<uint8_t> source, sourceController;
  if (other) {
    if (auto s = (*other)->GetState()) source = std::move(*s);
    if (auto c = (*other)->GetControllerState()) sourceController = std::move(*c);
  }
  if (!target || saved.empty() || source.empty()) {
    Verdict v;
    if (!target) v.Fail(target.error().Message());
    else v.Skip("there is no saved state to start from");
    rep.ResultFrom("state", 1, v);
    return;
  }
  Instance& in = **target;
  IComponent* comp = in.Component();
  IEditController* ec = in.Controller();

  // Loads the good state again and takes the baseline.
  Snapshot base;
  bool bytesStable = false;
  auto reset = [&] {
    (void)in.LoadState(saved);
    if (haveController) (void)in.SetControllerState(savedController);
    base = snapshot(in, params);
    bytesStable = snapshot(in, params).bytes == base.bytes;
  };
  reset();

  enum class Kind { Empty, Truncated, Corrupted };
  // One bad stream on the component (and, as hosts do, the controller's
  // setComponentState), or on the controller's own setState. Returns false
  // after a failure.
  auto trial = [&](Verdict& v, Kind kind, std::span<const uint8_t> bytes, bool controllerState, const std::string& what) {
    tresult r = kResultFalse;
    Reporter::Step(Sprintf("%s of %s", controllerState ? "the controller's setState" : "setState", what));
    if (controllerState) {
      r = loadController(ec, bytes, true);
    } else {
      r = loadInto(comp, bytes);
      if (ec) (void)loadController(ec, bytes, false);
    }
    Snapshot after = snapshot(in, params);
    std::string moved = difference(in, params, base, after, bytesStable && !controllerState);
    if (moved.empty()) return true;
    bool ok = true;
    const char* side = controllerState ? "the controller's setState" : "setState";
    if (kind != Kind::Corrupted || r != kResultOk) {
      v.Fail(Sprintf("%s of %s answered %s and changed the instance: %s", side, what, ResultName(r), moved));
      ok = false;
    } else {
      for (const auto& [id, x] : after.values) {
        if (!(x >= 0 && x <= 1)) {
          v.Fail(Sprintf("%s of %s left parameter %d at %v", side, what, id, x));
          ok = false;
          break;
        }
      }
    }
    reset();
    return ok;
  };

  rep.Run("empty stream", [&](Verdict& v) {
    trial(v, Kind::Empty, {}, false, "an empty stream");
    if (haveController) trial(v, Kind::Empty, {}, true, "an empty stream");
    v.Note("refused or ignored, the instance unchanged");
  });

  rep.Run("truncated stream", [&](Verdict& v) {
    int tried = 0;
    for (bool controllerState : {false, true}) {
      if (controllerState && (!haveController || sourceController.empty())) continue;
      const std::vector<uint8_t>& src = controllerState ? sourceController : source;
      for (size_t len : positions(src.size(), 512, 64)) {
        if (len == 0 || len >= src.size()) continue;
        ++tried;
        std::span<const uint8_t> cut(src.data(), len);
        if (!trial(v, Kind::Truncated, cut, controllerState,
                   Sprintf("a state cut to %d of %d bytes", static_cast<int64_t>(len), static_cast<int64_t>(src.size())))) {
          break;
        }
      }
    }
    v.Note(Sprintf("%d truncated states refused or ignored, the instance unchanged", tried));
  });

  rep.Run("corrupted stream", [&](Verdict& v) {
    int tried = 0;
    for (bool controllerState : {false, true}) {
      if (controllerState && (!haveController || sourceController.empty())) continue;
      const std::vector<uint8_t>& src = controllerState ? sourceController : source;
      std::vector<uint8_t> bytes;
      for (size_t pos : positions(src.size(), 1024, 256)) {
        bytes = src;
        bytes[pos] ^= 0xFF;
        ++tried;
        if (!trial(v, Kind::Corrupted, bytes, controllerState,
                   Sprintf("a state with byte %d of %d inverted", static_cast<int64_t>(pos), static_cast<int64_t>(src.size())))) {
          break;
        }
      }
      Noise noise(controllerState ? 3 : 2);
      bytes = src;
      for (size_t i = bytes.size() / 2; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(noise.Next(128) + 128);
      ++tried;
      trial(v, Kind::Corrupted, bytes, controllerState, "a state whose second half is noise");
      bytes.assign(65536, 0xFF);
      for (size_t i = 0; i < std::min<size_t>(8, src.size()); ++i) bytes[i] = src[i];
      ++tried;
      trial(v, Kind::Corrupted, bytes, controllerState, "the state's first 8 bytes and 64 KiB of 0xFF");
    }
    v.Note(Sprintf("%d corrupted states answered without a crash; the refused ones left the instance unchanged", tried));
  });
}

}  // namespace tessel::host::cli::check
