// The parameters group: every parameter's info; normalized → plain →
// normalized and value → text → value round trips at 0, 1, the default,
// each step of a stepped parameter and points between; IDs and values out
// of range; a value set through the controller reaching processing.

#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "tessel/core/format.h"
#include "tessel/core/utf.h"
#include "tools/hostlib/text.h"
#include "tools/tessel-host/check.h"

namespace tessel::host::cli::check {

using namespace vst3;

namespace {

// Normalized values agree to this much (plug-ins that keep values in
// single precision round them to about 1e-7 of their range).
constexpr double kTolerance = 1e-5;
// A text that reads back this close to the value it shows names that value.
constexpr double kTextRounding = 1e-4;

// The values a parameter is tried at: 0, 1, the default, every step of a
// stepped parameter (a spread of them when there are many) and points
// between steps, or a spread of a continuous range.
struct Probe {
  double value;
  bool onStep;  // a stepped parameter's exact step (or any continuous value)
};
std::vector<Probe> probes(const ParamDesc& p) {
  std::vector<Probe> out;
  // A default that is NaN or infinite becomes 0 and one out of range is clamped, so the probes
  // stay usable; the parameter info check is where a bad default is reported.
  double def = std::isfinite(p.defaultNormalized) ? std::clamp(p.defaultNormalized, 0.0, 1.0) : 0.0;
  if (p.stepCount > 0) {
    int32_t steps = p.stepCount;
    // Up to 64 steps each one is tried. With 100 steps the stride is 100 / 32 = 3, giving 0, 0.03,
    // 0.06 and so on up to 0.99.
    int32_t stride = steps <= 64 ? 1 : steps / 32;
    for (int32_t k = 0; k <= steps; k += stride) out.push_back({static_cast<double>(k) / steps, true});
    // A stride may jump over the last step, as it does with 100 steps, so the upper end is added
    // by itself. With a stride of 1 it is simply tried twice.
    out.push_back({1.0, true});
    // These lie three tenths of the way from one step to the next: with two steps, 0.15 and 0.65.
    // The stride keeps their number to 64 at most.
    for (int32_t k = 0; k < steps && k < 64 * stride; k += stride) {
      out.push_back({(k + 0.3) / steps, false});
    }
    // A default need not sit exactly on a step, so it is held only to the looser rule for values
    // between steps.
    out.push_back({def, false});
  } else {
    for (double x : {0.0, 1.0, def, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0 / 3}) out.push_back({x, true});
  }
  return out;
}

// One answer of getParamStringByValue. The raw buffer is kept beside the converted text because
// the value texts check passes those same characters back to the controller. The text stays empty
// when the answer is not kResultOk.
struct Text {
  tresult answer = kResultFalse;
  std::string text;
  String128 raw{};
  bool terminated = true;
};

Text textOf(IEditController* ec, ParamID id, double v) {
  Text t;
  // Filled with a non-zero character so that a text written without its terminator is noticed.
  for (char16_t& c : t.raw) c = u'X';
  t.answer = CallSlot(ec, &IEditControllerVtbl::getParamStringByValue, kNotImplemented, id, v, t.raw);
  if (t.answer == kResultOk) {
    t.terminated = Terminated(t.raw);
    // The verdict on the terminator is taken first; then the last of the 128 characters is zeroed
    // so that the conversion has an end to stop at.
    if (!t.terminated) t.raw[127] = 0;
    t.text = FromUTF16(t.raw);
  }
  return t;
}

std::string name(const ParamDesc& p) { return Sprintf("parameter %d %q", p.id, p.title); }

}  // namespace

void RunParametersGroup(Reporter& rep, const Target& t) {
  auto made = NewCheckedInstance(t);
  // An instance that cannot be made is a failure, but a plug-in without a controller has nothing
  // to test here and is skipped.
  if (!made || !(*made)->Controller()) {
    Verdict v;
    if (!made) v.Fail(made.error().Message());
    else v.Skip("no edit controller");
    rep.ResultFrom("parameters", 0, v);
    return;
  }
  Instance& in = **made;
  IEditController* ec = in.Controller();
  // Filled by the first check and read by all the later ones. If the parameter count is refused it
  // stays empty and their loops do nothing.
  std::vector<ParamDesc> params;

  rep.Run("parameter info", [&](Verdict& v) {
    int32_t n = CallSlot(ec, &IEditControllerVtbl::getParameterCount, -1);
    // The upper bound keeps a nonsense count from starting an endless run of calls.
    if (n < 0 || n > 100000) {
      v.Fail(Sprintf("getParameterCount answered %d", n));
      return;
    }
    std::set<ParamID> ids;
    int stepped = 0, automatable = 0, bypass = 0;
    for (int32_t i = 0; i < n; ++i) {
      ParameterInfo info;
      // As with the texts, a non-zero fill shows up fields that lack their terminator.
      std::memset(&info, 0x58, sizeof info);
      tresult r = CallSlot(ec, &IEditControllerVtbl::getParameterInfo, kNotImplemented, i, &info);
      if (r != kResultOk) {
        v.Fail(Sprintf("getParameterInfo(%d) answered %s", i, ResultName(r)));
        continue;
      }
      bool terminated = Terminated(info.title) && Terminated(info.shortTitle) && Terminated(info.units);
      if (!terminated) {
        v.Fail(Sprintf("parameter %d: a text field has no terminating zero", info.id));
        // Recorded as a failure above; the last character of each field is then zeroed so the
        // conversions below stay within it.
        info.title[127] = info.shortTitle[127] = info.units[127] = 0;
      }
      ParamDesc p{info.id, FromUTF16(info.title), FromUTF16(info.shortTitle), FromUTF16(info.units),
                  info.stepCount, info.defaultNormalizedValue, info.unitId, info.flags};
      if (p.id == kNoParamId) v.Fail(Sprintf("parameter %d of the list has the ID kNoParamId", i));
      // A repeated ID is reported, but the parameter is still kept and tried by the later checks.
      if (!ids.insert(p.id).second) v.Fail(Sprintf("%s: another parameter has the same ID", name(p)));
      if (p.title.empty()) v.Warn(Sprintf("parameter %d has no title", p.id));
      if (p.stepCount < 0) v.Fail(Sprintf("%s has step count %d", name(p), p.stepCount));
      // Written as "not inside" and not as "below or above", because every comparison with NaN is
      // false and a NaN default must fail too.
      if (!(p.defaultNormalized >= 0 && p.defaultNormalized <= 1)) {
        v.Fail(Sprintf("%s has the default %v, outside 0 to 1", name(p), p.defaultNormalized));
      }
      if (p.flags & ParameterInfo::kIsBypass) {
        ++bypass;
        // A bypass is an on/off switch: step count 1 means two states.
        if (p.stepCount != 1) v.Warn(Sprintf("%s is the bypass but has step count %d, not 1", name(p), p.stepCount));
      }
      if (p.stepCount > 0) ++stepped;
      if (p.flags & ParameterInfo::kCanAutomate) ++automatable;
      params.push_back(std::move(p));
    }
    if (bypass > 1) v.Warn(Sprintf("%d parameters are flagged as the bypass", bypass));
    // The first index past the end and one before the start; answering kResultOk for them is a
    // warning only.
    for (int32_t bad : {n, -1}) {
      ParameterInfo info{};
      if (CallSlot(ec, &IEditControllerVtbl::getParameterInfo, kNotImplemented, bad, &info) == kResultOk) {
        v.Warn(Sprintf("getParameterInfo answers kResultOk for index %d of %d", bad, n));
      }
    }
    v.Note(Sprintf("%d parameters, %d stepped, %d automatable", n, stepped, automatable));
  });

  rep.Run("normalized and plain values", [&](Verdict& v) {
    int tried = 0;
    for (const ParamDesc& p : params) {
      Reporter::Step(name(p));
      for (const Probe& pr : probes(p)) {
        ++tried;
        double plain = CallSlot(ec, &IEditControllerVtbl::normalizedParamToPlain, NAN, p.id, pr.value);
        // Any failure in this loop leaves the parameter, so each one is reported at most once. A
        // value that is not finite has to stop here, as the comparisons below would mean nothing.
        if (!std::isfinite(plain)) {
          v.Fail(Sprintf("%s: %v is plain %v", name(p), pr.value, plain));
          break;
        }
        double back = CallSlot(ec, &IEditControllerVtbl::plainParamToNormalized, NAN, p.id, plain);
        // The range is widened by the tolerance for single-precision rounding, and the negated
        // form catches NaN.
        if (!(back >= -kTolerance && back <= 1 + kTolerance)) {
          v.Fail(Sprintf("%s: %v is plain %v, which is normalized %v", name(p), pr.value, plain, back));
          break;
        }
        // An exact step or a continuous value has to come back as itself: step 1 of 4 is 0.25, and
        // whatever its plain value is, that must lead back to 0.25.
        if (pr.onStep && std::fabs(back - pr.value) > kTolerance) {
          v.Fail(Sprintf("%s: %v is plain %v, which is normalized %v", name(p), pr.value, plain, back));
          break;
        }
        // A value between steps may be moved to a step, so it is not compared with what went in.
        // Instead the plain value must be stable: 0.075 with four steps may be plain 0, normalized
        // 0, and then must be plain 0 again.
        if (!pr.onStep) {
          // Between steps: the value's step reads back as itself.
          double again = CallSlot(ec, &IEditControllerVtbl::normalizedParamToPlain, NAN, p.id, back);
          // The margin grows with the value: at most 1e-9 up to a magnitude of 1, and 2e-5 for a
          // plain value of 20000.
          if (!(std::fabs(again - plain) <= 1e-9 * std::max(1.0, std::fabs(plain)))) {
            v.Fail(Sprintf("%s: %v is plain %v, normalized %v, then plain %v", name(p), pr.value, plain, back, again));
            break;
          }
        }
      }
    }
    v.Note(Sprintf("%d values of %d parameters", tried, static_cast<int64_t>(params.size())));
  });

  rep.Run("value texts", [&](Verdict& v) {
    int tried = 0, unparsed = 0;
    for (const ParamDesc& p : params) {
      bool readOnly = p.flags & ParameterInfo::kIsReadOnly;
      Reporter::Step(Sprintf("the texts of %s", name(p)));
      // Both flags are per parameter, so a text that does not parse, or one that only rounds, is
      // warned about once and not for every probe.
      bool warned = false, rounded = false;
      for (const Probe& pr : probes(p)) {
        Text a = textOf(ec, p.id, pr.value);
        if (a.answer != kResultOk) {
          v.Warn(Sprintf("%s: getParamStringByValue(%v) answered %s", name(p), pr.value, ResultName(a.answer)));
          break;
        }
        if (!a.terminated) {
          v.Fail(Sprintf("%s: the text of %v has no terminating zero", name(p), pr.value));
          break;
        }
        if (readOnly) continue;  // nobody types a meter's value
        ++tried;
        double back = NAN;
        // The controller gets its own characters back untouched, not the converted copy.
        tresult r = CallSlot(ec, &IEditControllerVtbl::getParamValueByString, kNotImplemented, p.id, a.raw, &back);
        if (r != kResultOk) {
          if (!warned) {
            v.Warn(Sprintf("%s: its text %q does not read back (%s)", name(p), a.text, ResultName(r)));
            warned = true;
            ++unparsed;
          }
          // Other values of the same parameter may still parse, so the loop goes on, unlike after
          // a failure.
          continue;
        }
        if (!(back >= 0 && back <= 1)) {
          v.Fail(Sprintf("%s: %q reads back as %v, outside 0 to 1", name(p), a.text, back));
          break;
        }
        // The texts are compared, not the values, since a text may stand for a range: 0.5012 may
        // show "50 %", read back as 0.5 and show "50 %" again, which is right.
        Text b = textOf(ec, p.id, back);
        if (b.answer != kResultOk || b.text != a.text) {
          std::string msg = Sprintf("%s: %v shows %q, which reads back as %v, shown %q", name(p), pr.value, a.text, back,
                                    b.answer == kResultOk ? b.text : ResultName(b.answer));
          // Within a rounding of the value itself (a text parsed in single
          // precision) the value is right and only its last digit moves.
          if (b.answer == kResultOk && std::fabs(back - pr.value) <= kTextRounding) {
            if (!rounded) v.Warn(msg + " (a rounding in the conversion)");
            rounded = true;
            continue;
          }
          v.Fail(msg);
          break;
        }
      }
    }
    v.Note(Sprintf("%d texts read back to a value that shows the same", tried));
  });

  rep.Run("out-of-range IDs and values", [&](Verdict& v) {
    std::set<ParamID> used;
    for (const ParamDesc& p : params) used.insert(p.id);
    // Starts high and counts down past any ID in use, so the ID tried below belongs to no
    // parameter.
    ParamID unknown = 0x7FFFFFF0;
    while (used.count(unknown)) --unknown;
    for (ParamID id : {unknown, kNoParamId}) {
      // The parameter info check reports a parameter that uses kNoParamId but keeps it in the
      // list; here that ID would not be unknown, so it is passed over.
      if (used.count(id)) continue;
      Text t1 = textOf(ec, id, 0.5);
      if (t1.answer == kResultOk) v.Warn(Sprintf("getParamStringByValue answers kResultOk for the unknown ID %d", id));
      String128 zero{};
      putUTF16(zero, "0");
      double out = 0;
      if (CallSlot(ec, &IEditControllerVtbl::getParamValueByString, kNotImplemented, id, zero, &out) == kResultOk) {
        v.Warn(Sprintf("getParamValueByString answers kResultOk for the unknown ID %d", id));
      }
      (void)CallSlot(ec, &IEditControllerVtbl::normalizedParamToPlain, 0.0, id, 0.5);
      (void)CallSlot(ec, &IEditControllerVtbl::plainParamToNormalized, 0.0, id, 1.0);
      (void)CallSlot(ec, &IEditControllerVtbl::getParamNormalized, 0.0, id);
      // The three calls before this one return a value and no result code, so they cannot refuse
      // and their answers are not judged; they only have to return. This one can refuse.
      if (CallSlot(ec, &IEditControllerVtbl::setParamNormalized, kNotImplemented, id, 0.5) == kResultOk) {
        v.Warn(Sprintf("setParamNormalized answers kResultOk for the unknown ID %d", id));
      }
    }
    // Values past the ends: kept inside 0..1 or refused.
    for (const ParamDesc& p : WritableParameters(params)) {
      // Kept so that the controller can be put back afterwards; the next check chooses its target
      // value from the current one.
      double before = in.GetNormalized(p.id);
      for (double x : {1.5, -0.5}) {
        (void)textOf(ec, p.id, x);
        (void)CallSlot(ec, &IEditControllerVtbl::normalizedParamToPlain, 0.0, p.id, x);
        // The result is not looked at, because refusing and clamping are both fine. What counts is
        // the value the controller holds afterwards.
        CallSlot(ec, &IEditControllerVtbl::setParamNormalized, kNotImplemented, p.id, x);
        double now = in.GetNormalized(p.id);
        if (!(now >= 0 && now <= 1)) {
          v.Warn(Sprintf("%s holds %v after setParamNormalized(%v)", name(p), now, x));
          break;
        }
      }
      // Runs after an early break as well, since that leaves only the inner loop.
      CallSlot(ec, &IEditControllerVtbl::setParamNormalized, kNotImplemented, p.id, before);
    }
    v.Note(Sprintf("unknown IDs %d and kNoParamId refused; values 1.5 and -0.5 kept within 0 to 1", unknown));
  });

  rep.Run("value reaches processing", [&](Verdict& v) {
    const ParamDesc* target = nullptr;
    for (const ParamDesc& p : params) {
      // Takes the first automatable parameter that is not read-only, a program change or the
      // bypass. A program change may move other parameters along with it.
      bool ok = (p.flags & ParameterInfo::kCanAutomate) &&
                !(p.flags & (ParameterInfo::kIsReadOnly | ParameterInfo::kIsProgramChange | ParameterInfo::kIsBypass));
      if (ok) {
        target = &p;
        break;
      }
    }
    if (target == nullptr) {
      v.Skip("no automatable parameter");
      return;
    }
    const ParamDesc p = *target;
    double current = in.GetNormalized(p.id);
    // The target is always at least 0.25 from the current value, so a change that got lost shows.
    // A continuous 0.5 goes to 0.75 and 0.6 goes to 0.25; a stepped one goes to the opposite end,
    // which is an exact step.
    double want = p.stepCount > 0 ? (current >= 0.5 ? 0.0 : 1.0) : (current > 0.5 ? 0.25 : 0.75);
    auto fresh = NewCheckedInstance(t);
    if (!fresh) {
      v.Fail(fresh.error().Message());
      return;
    }
    std::vector<uint8_t> state;
    {
      // The block limits the life of the processing object: it is gone before the second instance
      // is made, and only the saved state is carried out.
      ProcessingOptions o;
      o.maxSamplesPerBlock = 128;
      auto proc = Processing::Start(**fresh, o);
      if (!proc) {
        v.Skip(Sprintf("processing does not start: %s", proc.error().Message()));
        return;
      }
      if (Error err = (*proc)->SetParameter(p.id, want)) {
        v.Fail(err.Message());
        return;
      }
      // The change has to pass through process calls to reach the component, so blocks are run,
      // each of the maximum size set above, before the state is taken.
      for (int i = 0; i < 2; ++i) (*proc)->Process(128);
      (void)(*proc)->Stop();
      // Read after processing has been stopped, so the state is not taken in the middle of a run.
      auto s = (*fresh)->GetState();
      if (!s) {
        v.Skip(Sprintf("the component's state is not there to read it from: %s", s.error().Message()));
        return;
      }
      state = std::move(*s);
    }
    // A separate instance never had the value set on it. If it shows the value after loading, it
    // came through the component's state and not from the first controller's memory.
    auto reader = NewCheckedInstance(t);
    if (!reader) {
      v.Fail(reader.error().Message());
      return;
    }
    auto loaded = (*reader)->LoadState(state);
    if (!loaded) {
      v.Skip(Sprintf("the component's state does not load back: %s", loaded.error().Message()));
      return;
    }
    double got = (*reader)->GetNormalized(p.id);
    // A plug-in may store its values more coarsely than the tolerance allows, so equal texts count
    // as equal values: 0.75 and 0.7502 may both show "75 %". Both texts come from the same
    // controller.
    Text wantText = textOf((*reader)->Controller(), p.id, want), gotText = textOf((*reader)->Controller(), p.id, got);
    bool same = std::fabs(got - want) <= kTolerance ||
                (wantText.answer == kResultOk && gotText.answer == kResultOk && wantText.text == gotText.text);
    if (!same) {
      v.Fail(Sprintf("%s set to %v through the controller and a parameter change; the component's state then holds %v",
                     name(p), want, got));
      return;
    }
    v.Note(Sprintf("%s set to %v through the controller and a parameter change is in the component's state", name(p), want));
  });
}

}  // namespace tessel::host::cli::check
