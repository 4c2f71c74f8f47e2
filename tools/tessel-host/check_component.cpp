// The component group: initialize and terminate; the bus counts and infos
// of every media type and direction, and indices out of range; the
// speaker arrangements the plug-in takes and the ones it must refuse; bus
// activation; the controller, in the same object or a class of its own
// connected to the component.

#include <bit>
#include <cstring>

#include "tessel/core/format.h"
#include "tools/hostlib/memory_stream.h"
#include "tools/hostlib/text.h"
#include "tools/tessel-host/check.h"

namespace tessel::host::cli::check {

using namespace vst3;

namespace {

// Whatever is not kAudio reads as "event". That holds for the loops below, which pass just kAudio
// and kEvent; the made-up media type 2 is reported with its number instead.
const char* typeName(MediaType t) { return t == kAudio ? "audio" : "event"; }
const char* dirName(BusDirection d) { return d == kInput ? "input" : "output"; }

// Whether a plug-in object answers an interface (the reference it gives
// for it is let go at once).
bool offers(void* obj, const IID& iid) {
  // Starts as null so that an object which answers kResultOk without handing out a pointer still
  // counts as not offering the interface.
  void* out = nullptr;
  tresult r = CallSlot(static_cast<FUnknown*>(obj), &FUnknownVtbl::queryInterface, kNoInterface,
                       reinterpret_cast<const char*>(iid.data()), &out);
  if (r != kResultOk || out == nullptr) return false;
  CallSlot(static_cast<FUnknown*>(out), &FUnknownVtbl::release, 0u);
  return true;
}

// The arrangements check passes just the three named here. Another arrangement added to its loop
// would show up as "other" in the messages until it gets a case.
const char* arrangementName(SpeakerArrangement a) {
  switch (a) {
    case SpeakerArr::kMono:
      return "mono";
    case SpeakerArr::kStereo:
      return "stereo";
    case SpeakerArr::k51:
      return "5.1";
    default:
      return "other";
  }
}

// Every audio bus's channel count agrees with its arrangement.
void checkConsistent(Verdict& v, const Instance& in, const char* after) {
  // Only reads from the instance, so it can follow any setBusArrangements call, taken or refused.
  // The `after` text goes into each message to tell which call the buses were left in by.
  for (BusDirection dir : {kInput, kOutput}) {
    int32_t n = DescribedBuses(in, kAudio, dir);
    for (int32_t i = 0; i < n; ++i) {
      auto info = in.GetBusInfo(kAudio, dir, i);
      auto arr = in.GetBusArrangement(dir, i);
      // Both answers are fetched before either is judged. When both fail, the bus info's error is
      // the one reported.
      if (!info || !arr) {
        v.Fail(Sprintf("after %s: %s bus %d: %s", after, dirName(dir), i,
                       (!info ? info.error() : arr.error()).Message()));
        // One unreadable bus is reported and passed over, so the buses after it are still
        // compared.
        continue;
      }
      // An arrangement has one bit for each speaker, so its bit count is the number of channels.
      // Stereo is 0x3, two bits, and must go with a channelCount of 2; 5.1 is 0x3F and needs 6.
      if (std::popcount(*arr) != info->channelCount) {
        v.Fail(Sprintf("after %s: audio %s bus %d has %d channels and arrangement 0x%X (%d speakers)", after,
                       dirName(dir), i, info->channelCount, *arr, std::popcount(*arr)));
      }
    }
  }
}

// The vectors are taken by value because the call hands out writable pointers: a plug-in that
// writes into the arrays changes these copies and not the caller's baseline. An empty vector goes
// over as a null pointer with a count of 0.
tresult setArrangements(const Instance& in, std::vector<SpeakerArrangement> ins, std::vector<SpeakerArrangement> outs) {
  return CallSlot(in.Processor(), &IAudioProcessorVtbl::setBusArrangements, kNotImplemented,
                  ins.empty() ? nullptr : ins.data(), static_cast<int32_t>(ins.size()),
                  outs.empty() ? nullptr : outs.data(), static_cast<int32_t>(outs.size()));
}

}  // namespace

// The first check makes and ends two instances of its own; the others share one made after it.
// Since they run in turn on the same object, a check that changes bus state puts it back before it
// ends, and a new check has to do the same.
void RunComponentGroup(Reporter& rep, const Target& t) {
  rep.Run("initialize and terminate", [&](Verdict& v) {
    // Two instances side by side, each initialised with the host context
    // and terminated, as a host that scans and then opens a project does.
    std::vector<PluginPtr<IComponent>> made;
    // Held for the whole check, so both instances get the same host context and it is still there
    // when they are terminated.
    auto host = t.module->HostRef();
    for (int i = 0; i < 2; ++i) {
      void* obj = nullptr;
      tresult r = CallSlot(t.module->Factory(), &IPluginFactoryVtbl::createInstance, kNotImplemented,
                           reinterpret_cast<const char*>(t.cls.cid.data()),
                           reinterpret_cast<const char*>(IID_IComponent.data()), &obj);
      if (r != kResultOk || obj == nullptr) {
        v.Fail(Sprintf("createInstance answered %s", ResultName(r)));
        return;
      }
      // The void pointer may be cast straight to IComponent because IID_IComponent was the
      // interface asked for. The smart pointer takes over the reference createInstance gave.
      made.push_back(PluginPtr<IComponent>::Adopt(static_cast<IComponent*>(obj)));
      r = CallSlot(made.back().get(), &IComponentVtbl::initialize, kNotImplemented, host->Unknown());
      // A refused initialize is recorded but does not stop the loop, so the second instance is
      // still made and both go on to terminate.
      if (r != kResultOk) v.Fail(Sprintf("initialize of instance %d answered %s", i + 1, ResultName(r)));
    }
    // Runs only once both instances are up, so the first is terminated while the second is still
    // initialised. State that a plug-in shares between its instances gets exercised that way.
    for (size_t i = 0; i < made.size(); ++i) {
      tresult r = CallSlot(made[i].get(), &IComponentVtbl::terminate, kNotImplemented);
      if (r != kResultOk) v.Fail(Sprintf("terminate of instance %d answered %s", static_cast<int64_t>(i + 1), ResultName(r)));
    }
    v.Note("two instances initialised side by side and terminated");
  });

  auto made = NewCheckedInstance(t);
  // Without an instance none of the checks below can run, so the reason is given as one result for
  // the whole group.
  if (!made) {
    Verdict v;
    v.Fail(made.error().Message());
    rep.ResultFrom("component", 1, v);
    return;
  }
  Instance& in = **made;
  IComponent* comp = in.Component();

  rep.Run("buses", [&](Verdict& v) {
    std::string summary;
    for (MediaType type : {kAudio, kEvent}) {
      for (BusDirection dir : {kInput, kOutput}) {
        int32_t n = CallSlot(comp, &IComponentVtbl::getBusCount, -1, type, dir);
        // The upper bound keeps a garbage count from driving the loop below: 1024 buses are
        // walked, 1025 are a failure. A pair that fails here is also left out of the summary.
        if (n < 0 || n > 1024) {
          v.Fail(Sprintf("getBusCount(%s, %s) answered %d", typeName(type), dirName(dir), n));
          continue;
        }
        std::string channels;
        for (int32_t i = 0; i < n; ++i) {
          BusInfo info;
          // Filled with a pattern rather than zeros so that a field the plug-in never writes
          // stands out. An untouched channelCount reads 0x55555555, or 1431655765, and an
          // untouched name has no terminating zero.
          std::memset(&info, 0x55, sizeof info);
          tresult r = CallSlot(comp, &IComponentVtbl::getBusInfo, kNotImplemented, type, dir, i, &info);
          // Every index below the count the plug-in gave must be described. On a failure the
          // struct still holds the fill pattern, so none of its fields are looked at.
          if (r != kResultOk) {
            v.Fail(Sprintf("getBusCount answers %d %s %s bus%s, but getBusInfo(%d) answers %s", n, typeName(type),
                           dirName(dir), n == 1 ? "" : "es", i, ResultName(r)));
            continue;
          }
          std::string which = Sprintf("%s %s bus %d", typeName(type), dirName(dir), i);
          // The description has to repeat the media type and direction it was asked for; a
          // mismatch means the plug-in mixed up its bus lists or left the fields unwritten.
          if (info.mediaType != type || info.direction != dir) {
            v.Fail(Sprintf("%s describes itself as media type %d, direction %d", which, info.mediaType, info.direction));
          }
          // The terminator is tested first, and the name is converted only when there is one. A
          // missing terminator fails, while an empty name only warns.
          if (!Terminated(info.name)) v.Fail(Sprintf("%s: the name has no terminating zero", which));
          else if (FromUTF16(info.name).empty()) v.Warn(Sprintf("%s has no name", which));
          if (info.busType != kMain && info.busType != kAux) v.Fail(Sprintf("%s has bus type %d", which, info.busType));
          if (info.channelCount < 0) v.Fail(Sprintf("%s has %d channels", which, info.channelCount));
          if (type == kAudio) {
            // Zero channels on an audio bus is a warning, a negative count a failure. Event buses
            // are not held to the zero rule.
            if (info.channelCount == 0) v.Warn(Sprintf("%s has no channels", which));
            // Joins the counts of one direction with plus signs: a stereo bus followed by a mono
            // one gives "2+1".
            channels += Sprintf("%s%d", channels.empty() ? "" : "+", info.channelCount);
            SpeakerArrangement arr = 0;
            tresult a = CallSlot(in.Processor(), &IAudioProcessorVtbl::getBusArrangement, kNotImplemented, dir, i, &arr);
            if (a != kResultOk) {
              v.Fail(Sprintf("getBusArrangement(%s, %d) answered %s", dirName(dir), i, ResultName(a)));
            } else if (std::popcount(arr) != info.channelCount) {
              v.Fail(Sprintf("%s has %d channels and arrangement 0x%X (%d speakers)", which, info.channelCount, arr,
                             std::popcount(arr)));
            }
          }
        }
        // The first index past the end, one well past it, and a negative one. With two buses these
        // are 2, 9 and -1; with none, 0, 7 and -1. An accepted index is only a warning.
        for (int32_t bad : {n, n + 7, -1}) {
          BusInfo info{};
          if (CallSlot(comp, &IComponentVtbl::getBusInfo, kNotImplemented, type, dir, bad, &info) == kResultOk) {
            v.Warn(Sprintf("getBusInfo answers kResultOk for %s %s bus %d of %d", typeName(type), dirName(dir), bad, n));
          }
        }
        // Builds a line such as "1 audio input (2 channels), 1 audio output (2 channels), 1 event
        // input, 0 event output". The channel part appears only where an audio bus was read.
        summary += Sprintf("%s%d %s %s", summary.empty() ? "" : ", ", n, typeName(type), dirName(dir));
        if (!channels.empty()) summary += Sprintf(" (%s channels)", channels);
      }
    }
    // A media type that does not exist has no buses.
    int32_t odd = CallSlot(comp, &IComponentVtbl::getBusCount, 0, 2, kInput);
    if (odd != 0) v.Warn(Sprintf("getBusCount answers %d for media type 2, which does not exist", odd));
    v.Note(summary);
  });

  rep.Run("arrangements", [&](Verdict& v) {
    if (!in.Processor()) {
      v.Fail("the component gives no IAudioProcessor");
      return;
    }
    // Indexed by direction. This is the baseline for the whole check: the oversized and uniform
    // lists are derived from it, and it is set again at the end.
    std::vector<SpeakerArrangement> own[2];
    for (BusDirection dir : {kInput, kOutput}) {
      int32_t n = DescribedBuses(in, kAudio, dir);
      for (int32_t i = 0; i < n; ++i) {
        auto a = in.GetBusArrangement(dir, i);
        if (!a) {
          // A skip and not a failure, because the buses check has already failed a
          // getBusArrangement that does not answer. Without the full baseline the instance could
          // not be put back either.
          v.Skip(Sprintf("the buses' own arrangements are not known: %s", a.error().Message()));
          return;
        }
        own[dir].push_back(*a);
      }
    }
    // Asks for what the buses already have, so a refusal is a failure whatever layouts the plug-in
    // supports.
    tresult r = setArrangements(in, own[kInput], own[kOutput]);
    if (r != kResultOk) v.Fail(Sprintf("setBusArrangements with the buses' own arrangements answered %s", ResultName(r)));
    checkConsistent(v, in, "its own arrangements");

    // More arrangements than buses.
    auto ins = own[kInput], outs = own[kOutput];
    ins.push_back(SpeakerArr::kStereo);
    if (setArrangements(in, ins, own[kOutput]) == kResultOk) {
      v.Fail(Sprintf("setBusArrangements accepts %d input arrangements for %d input buses",
                     static_cast<int64_t>(ins.size()), static_cast<int64_t>(own[kInput].size())));
    }
    // Looked at after a refusal too: a plug-in may not stop halfway and leave a bus with a new
    // arrangement and its old channel count.
    checkConsistent(v, in, "one input arrangement too many");
    outs.push_back(SpeakerArr::kStereo);
    // The inputs are the plain baseline again, so only the number of outputs is wrong and the
    // answer can be laid to that.
    if (setArrangements(in, own[kInput], outs) == kResultOk) {
      v.Fail(Sprintf("setBusArrangements accepts %d output arrangements for %d output buses",
                     static_cast<int64_t>(outs.size()), static_cast<int64_t>(own[kOutput].size())));
    }
    checkConsistent(v, in, "one output arrangement too many");

    // Mono, stereo and 5.1 on every bus: taken or refused, the buses then
    // describe what the plug-in has. Taken, they are what was asked: a host
    // that is told kResultOk sends buffers of that many channels.
    std::string taken;
    for (SpeakerArrangement a : {SpeakerArr::kMono, SpeakerArr::kStereo, SpeakerArr::k51}) {
      // One entry for each existing bus, so the counts are right and only the layout is in
      // question. Two inputs tried with mono give {mono, mono}.
      std::vector<SpeakerArrangement> ai(own[kInput].size(), a), ao(own[kOutput].size(), a);
      tresult answer = setArrangements(in, ai, ao);
      std::string what = Sprintf("%s on every bus", arrangementName(a));
      checkConsistent(v, in, what.c_str());
      for (BusDirection dir : {kInput, kOutput}) {
        // A refusal is a fair answer, and the buses need not match a request that was refused.
        if (answer != kResultOk) break;
        for (int32_t i = 0; i < static_cast<int32_t>(own[dir].size()); ++i) {
          auto got = in.GetBusArrangement(dir, i);
          // A bus that cannot be read is passed over here because checkConsistent has just
          // reported it.
          if (got && *got != a) {
            v.Fail(Sprintf("setBusArrangements answered kResultOk for %s, but audio %s bus %d then has arrangement 0x%X",
                           what, dirName(dir), i, *got));
          }
        }
      }
      taken += Sprintf("%s%s %s", taken.empty() ? "" : ", ", arrangementName(a), answer == kResultOk ? "taken" : "refused");
    }
    // Puts the buses back to the baseline, since the checks after this one use the same instance.
    // It also shows that the plug-in can return from whichever layout it took last.
    r = setArrangements(in, own[kInput], own[kOutput]);
    if (r != kResultOk) v.Fail(Sprintf("setBusArrangements with its own arrangements again answered %s", ResultName(r)));
    checkConsistent(v, in, "its own arrangements again");
    v.Note(Sprintf("its own arrangements taken; more arrangements than buses refused; %s", taken));
  });

  rep.Run("bus activation", [&](Verdict& v) {
    int buses = 0;
    for (MediaType type : {kAudio, kEvent}) {
      for (BusDirection dir : {kInput, kOutput}) {
        int32_t n = DescribedBuses(in, type, dir);
        for (int32_t i = 0; i < n; ++i) {
          ++buses;
          auto info = in.GetBusInfo(type, dir, i);
          // Off first, then on, so a bus that starts active really changes state twice.
          for (TBool state : {TBool{0}, TBool{1}}) {
            tresult r = CallSlot(comp, &IComponentVtbl::activateBus, kNotImplemented, type, dir, i, state);
            if (r != kResultOk) {
              v.Fail(Sprintf("activateBus(%s, %s, %d, %d) answered %s", typeName(type), dirName(dir), i, state, ResultName(r)));
            }
          }
          // Back to how the bus started.
          bool byDefault = info && (info->flags & BusInfo::kDefaultActive);
          CallSlot(comp, &IComponentVtbl::activateBus, kNotImplemented, type, dir, i, TBool{byDefault});
        }
        // Index n is the first past the end; for a direction without buses this asks for bus 0 of
        // 0.
        tresult r = CallSlot(comp, &IComponentVtbl::activateBus, kNotImplemented, type, dir, n, TBool{1});
        if (r == kResultOk) {
          v.Warn(Sprintf("activateBus answers kResultOk for %s %s bus %d of %d", typeName(type), dirName(dir), n, n));
        }
      }
    }
    v.Note(Sprintf("%d buses switched off and on; buses past the count refused", buses));
  });

  rep.Run("controller", [&](Verdict& v) {
    if (!in.Controller()) {
      v.Warn("no edit controller: the component answers no IEditController and names no controller class");
      return;
    }
    // A component that is its own controller has no second class to look up and no connection to
    // make, so only the state step further down applies to it.
    if (in.IsSingleComponent()) {
      v.Note("single component: the component is its own edit controller");
    } else {
      TUID raw{};
      CallSlot(comp, &IComponentVtbl::getControllerClassId, kNotImplemented, raw);
      ClassID cid = ToClassID(raw);
      const ClassInfo* found = nullptr;
      for (const ClassInfo& c : t.classes) {
        if (c.cid == cid) found = &c;
      }
      // A host creates a separate controller from this class ID through the factory, so an ID the
      // factory does not list is a failure. A listed class of another category is only a warning.
      if (!found) {
        v.Fail(Sprintf("the controller class %s is not in the factory", FormatClassID(cid)));
      } else if (found->category != kVstComponentControllerClass) {
        v.Warn(Sprintf("the controller class %q is of category %q", found->name, found->category));
      }
      bool componentPoint = offers(comp, IID_IConnectionPoint);
      bool controllerPoint = offers(in.Controller(), IID_IConnectionPoint);
      // Connecting takes an IConnectionPoint on both sides. Only one side having it draws the
      // warning; neither having it is left to the note below.
      if (componentPoint != controllerPoint) {
        v.Warn(Sprintf("only the %s offers IConnectionPoint: the two cannot be connected",
                       componentPoint ? "component" : "controller"));
      }
      // `found` may still be null here, since a missing class is recorded without leaving the
      // check. The name then reads "?".
      v.Note(Sprintf("separate controller %q%s", found ? found->name : std::string("?"),
                     in.IsConnected() ? ", connected to the component both ways" : ", without a connection"));
    }
    // The controller reads the component's state, as hosts hand it over.
    auto state = in.GetState();
    if (!state) {
      v.Warn(Sprintf("getState of the component: %s", state.error().Message()));
      return;
    }
    // setComponentState takes a stream and not bytes, so the state just read from the component is
    // wrapped in one.
    auto stream = MakeRef<MemoryStream>(*state);
    tresult r = CallSlot(in.Controller(), &IEditControllerVtbl::setComponentState, kNotImplemented, stream->Iface());
    // kNotImplemented is accepted: a controller need not take the component's state, but one that
    // tries has to manage the component's own.
    if (r != kResultOk && r != kNotImplemented) {
      v.Fail(Sprintf("setComponentState with the component's own state answered %s", ResultName(r)));
    }
  });
}

}  // namespace tessel::host::cli::check
