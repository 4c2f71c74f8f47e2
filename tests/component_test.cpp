// The component object: its faces and shared count, the life cycle, buses
// and arrangements, the controller's parameters and handler, and a table of
// bad host input. Driven through the interface tables only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "tests/support/bundles.h"
#include "tools/hostlib/component_handler.h"
#include "tools/hostlib/text.h"

namespace tessel {
namespace {

using namespace vst3;
using testing::Create;
using testing::Lumavox;
using testing::Probe;

// The interface tables take an id as a bare pointer to its bytes, so this views the constant's own
// storage. Nothing is copied, and the pointer is good only while the id it came from lives.
const char* iid(const IID& id) { return reinterpret_cast<const char*>(id.data()); }

// Asks any face for another interface through its table. A non-null result carries a reference the
// caller must release on some face of the object. A refusal returns null, after checking that the
// callee cleared the output pointer as well.
template <class I>
I* query(FUnknown* obj, const IID& id) {
  // Starts as a non-null junk value, so a refusal that leaves the output untouched fails the check
  // below instead of passing by luck.
  void* out = reinterpret_cast<void*>(0x1);
  if (obj->lpVtbl->queryInterface(obj, iid(id), &out) != kResultOk) {
    EXPECT_EQ(out, nullptr);
    return nullptr;
  }
  return static_cast<I*>(out);
}

// Changes only the pointer's type, never its address. This works because each face begins with a
// table pointer whose first three slots are queryInterface, addRef and release.
FUnknown* unknown(void* face) { return static_cast<FUnknown*>(face); }

// A component made straight through the factory, not initialised.
IComponent* rawComponent(host::Module& m) {
  // Takes the class at index 0 and creates it by the id the factory itself reports, so no class id
  // is written into the tests. The object comes back with one reference, which the caller must
  // release.
  IPluginFactory* f = m.Factory();
  PClassInfo info{};
  EXPECT_EQ(f->lpVtbl->getClassInfo(f, 0, &info), kResultOk);
  void* obj = nullptr;
  EXPECT_EQ(f->lpVtbl->createInstance(f, info.cid, iid(IID_IComponent), &obj), kResultOk);
  return static_cast<IComponent*>(obj);
}

// Checks the COM identity rules: the faces have different addresses, yet they share one reference
// count and one FUnknown address.
TEST(ComponentObject, OneRecordManyFacesOneCount) {
  IComponent* c = rawComponent(*Lumavox());
  auto* ap = query<IAudioProcessor>(unknown(c), IID_IAudioProcessor);
  auto* ec = query<IEditController>(unknown(c), IID_IEditController);
  ASSERT_TRUE(ap && ec);
  EXPECT_NE(static_cast<void*>(ap), static_cast<void*>(c));
  EXPECT_NE(static_cast<void*>(ec), static_cast<void*>(c));
  EXPECT_NE(static_cast<void*>(ap), static_cast<void*>(ec));
  // Every face leads back to the record, and the rules do not depend on the
  // face asked.
  for (FUnknown* face : {unknown(c), unknown(ap), unknown(ec)}) {
    // Each successful query adds a reference, so both results are released inside the loop.
    // Otherwise the count checked at the end of the test would be off.
    auto* base = query<FUnknown>(face, IID_FUnknown);
    EXPECT_EQ(static_cast<void*>(base), static_cast<void*>(c));
    base->lpVtbl->release(base);
    auto* ctl = query<IEditController>(face, IID_IEditController);
    EXPECT_EQ(ctl, ec);
    ctl->lpVtbl->release(ctl);
  }
  // Refused: no programs, no MIDI mapping, no separate-controller faces.
  for (const IID* refused : {&IID_IUnitInfo, &IID_IMidiMapping, &IID_IConnectionPoint, &IID_IEditController2,
                             &IID_IPlugView, &IID_IPluginFactory}) {
    // The same wrapper also checks that each refusal nulls its output. Asking through the
    // processor face shows that the refusal does not depend on starting at the component.
    EXPECT_EQ(query<FUnknown>(unknown(ap), *refused), nullptr);
  }
  void* out = nullptr;
  // A missing id or a missing output pointer is a bad argument, a different answer from the one
  // for an unknown interface.
  EXPECT_EQ(c->lpVtbl->queryInterface(c, nullptr, &out), kInvalidArgument);
  EXPECT_EQ(c->lpVtbl->queryInterface(c, iid(IID_FUnknown), nullptr), kInvalidArgument);

  // Count: three references on three faces, three releases on one.
  uint32_t before = c->lpVtbl->addRef(c) - 1;
  c->lpVtbl->release(c);
  ap->lpVtbl->addRef(ap);
  ec->lpVtbl->addRef(ec);
  c->lpVtbl->addRef(c);
  // Worked through: creation and the two queries make 3, the three addRefs on different faces make
  // 6, and three releases on the component face bring it back to 3. The next addRef returns 4, and
  // 4 - 1 equals the count taken before.
  for (int i = 0; i < 3; ++i) c->lpVtbl->release(c);
  EXPECT_EQ(c->lpVtbl->addRef(c) - 1, before);
  c->lpVtbl->release(c);
  ap->lpVtbl->release(ap);
  ec->lpVtbl->release(ec);
  // The last of the three original references. A result of 0 proves that no query or refusal above
  // leaked or dropped one.
  EXPECT_EQ(c->lpVtbl->release(c), 0u);
}

// Follows one probe instance from creation to destruction, reading the probe's counters after each
// step to see which host calls reach the framework and how often.
TEST(ComponentObject, FinalReleaseTearsDownOnce) {
  IComponent* c = rawComponent(*Probe());
  probe::Instance* ctl = testing::ProbeInstance(*Probe());
  EXPECT_EQ(c->lpVtbl->initialize(c, nullptr), kResultOk);
  auto* ec = query<IEditController>(unknown(c), IID_IEditController);
  auto handler = host::MakeRef<host::ComponentHandler>();
  ASSERT_EQ(ec->lpVtbl->setComponentHandler(ec, handler->Iface()), kResultOk);
  // One reference is the test's own and the other is the controller's. The last line of the test
  // expects the second to be gone.
  EXPECT_EQ(handler->RefCount(), 2u);
  // The controller's own initialize and terminate do not reach the framework.
  uint32_t calls = ctl->callCount.load();
  // Both calls succeed, but the counter saved just before must not move. Initialising and
  // terminating count only when made on the component face.
  EXPECT_EQ(ec->lpVtbl->initialize(ec, nullptr), kResultOk);
  EXPECT_EQ(ec->lpVtbl->terminate(ec), kResultOk);
  EXPECT_EQ(ctl->callCount.load(), calls);
  EXPECT_EQ(c->lpVtbl->terminate(c), kResultOk);
  EXPECT_EQ(ctl->terminateCalls.load(), 1);
  // The controller class query is answered locally, the bytes untouched.
  char cid[16];
  // A known pattern makes any write by the refused call visible. The first and last bytes are then
  // compared with it.
  std::memset(cid, 0x5A, sizeof cid);
  EXPECT_EQ(c->lpVtbl->getControllerClassId(c, cid), kNotImplemented);
  EXPECT_EQ(cid[0], 0x5A);
  EXPECT_EQ(cid[15], 0x5A);
  // Only "editor" names a view (the plug-view tests cover views).
  EXPECT_EQ(ec->lpVtbl->createView(ec, "Editor"), nullptr);
  EXPECT_EQ(ec->lpVtbl->createView(ec, nullptr), nullptr);

  ec->lpVtbl->release(ec);
  // Releasing the controller face leaves the creation reference in place, so the instance must
  // still exist here. Only the component's release, which returns 0, may destroy it.
  EXPECT_EQ(ctl->destroyed.load(), 0);
  EXPECT_EQ(c->lpVtbl->release(c), 0u);
  EXPECT_EQ(ctl->destroyed.load(), 1);
  EXPECT_EQ(ctl->terminateCalls.load(), 1);  // terminated already: absorbed
  EXPECT_EQ(handler->RefCount(), 1u);         // the final release let the handler go
}

// Shows that describing buses needs no initialised component while switching one on does: the same
// activateBus call fails before initialize and succeeds after it.
TEST(ComponentObject, BusQueriesAnswerBeforeInitialisationButActivationWaits) {
  IComponent* c = rawComponent(*Lumavox());
  EXPECT_EQ(c->lpVtbl->getBusCount(c, kAudio, kInput), 1);
  EXPECT_EQ(c->lpVtbl->activateBus(c, kAudio, kInput, 0, 1), kResultFalse);
  EXPECT_EQ(c->lpVtbl->initialize(c, nullptr), kResultOk);
  EXPECT_EQ(c->lpVtbl->activateBus(c, kAudio, kInput, 0, 1), kResultOk);
  // There is one audio input, so index 1 is just past the end. The next call fails for another
  // reason: the component has no event buses at all.
  EXPECT_EQ(c->lpVtbl->activateBus(c, kAudio, kInput, 1, 1), kResultFalse);
  EXPECT_EQ(c->lpVtbl->activateBus(c, kEvent, kInput, 0, 1), kResultFalse);
  c->lpVtbl->terminate(c);
  c->lpVtbl->release(c);
}

TEST(ComponentObject, BusesAndArrangements) {
  auto made = Create(Lumavox(), {}, false);
  IComponent* c = made.instance->Component();
  IAudioProcessor* ap = made.instance->Processor();
  // Covers the four real pairs of media type and direction, then values outside both enumerations
  // (2 and -1). Those must count 0 buses rather than index past a table.
  struct Count {
    int32_t type, dir, want;
  } counts[] = {{kAudio, kInput, 1}, {kAudio, kOutput, 1}, {kEvent, kInput, 0},
                {kEvent, kOutput, 0}, {2, kInput, 0},    {kAudio, 2, 0}, {-1, kOutput, 0}};
  for (const Count& k : counts) EXPECT_EQ(c->lpVtbl->getBusCount(c, k.type, k.dir), k.want) << k.type << "/" << k.dir;

  BusInfo bus;
  // Fills the record with junk so that each field checked below must have been written by the
  // call. A zeroed record could hide a field that was skipped.
  std::memset(&bus, 0x7F, sizeof bus);
  ASSERT_EQ(c->lpVtbl->getBusInfo(c, kAudio, kOutput, 0, &bus), kResultOk);
  EXPECT_EQ(bus.mediaType, kAudio);
  EXPECT_EQ(bus.direction, kOutput);
  EXPECT_EQ(bus.channelCount, 2);
  EXPECT_EQ(host::FromUTF16(bus.name, 128), "Stereo Out");
  EXPECT_EQ(bus.busType, kMain);
  EXPECT_EQ(bus.flags, BusInfo::kDefaultActive);
  // Index 1 is the first past the single output. The next two calls try a media type without buses
  // and a null record, and all three are refused in the same way.
  EXPECT_EQ(c->lpVtbl->getBusInfo(c, kAudio, kOutput, 1, &bus), kResultFalse);
  EXPECT_EQ(c->lpVtbl->getBusInfo(c, kEvent, kInput, 0, &bus), kResultFalse);
  EXPECT_EQ(c->lpVtbl->getBusInfo(c, kAudio, kInput, 0, nullptr), kResultFalse);
  RoutingInfo in{}, out{};
  EXPECT_EQ(c->lpVtbl->getRoutingInfo(c, &in, &out), kNotImplemented);

  SpeakerArrangement arr = 0;
  EXPECT_EQ(ap->lpVtbl->getBusArrangement(ap, kInput, 0, &arr), kResultOk);
  EXPECT_EQ(arr, SpeakerArr::kStereo);
  EXPECT_EQ(ap->lpVtbl->getBusArrangement(ap, kOutput, 1, &arr), kResultFalse);
  EXPECT_EQ(ap->lpVtbl->getBusArrangement(ap, kOutput, 0, nullptr), kResultFalse);

  SpeakerArrangement stereo = SpeakerArr::kStereo, mono = SpeakerArr::kMono;
  SpeakerArrangement two[] = {stereo, stereo};
  // Only one stereo input with one stereo output is accepted. The other rows vary one side at a
  // time: mono, too many buses, none, a negative count, and a count of 1 with a null array, which
  // must be refused without reading the array.
  struct Proposal {
    SpeakerArrangement* ins;
    int32_t numIns;
    SpeakerArrangement* outs;
    int32_t numOuts;
    tresult want;
  } proposals[] = {
      {&stereo, 1, &stereo, 1, kResultOk},   {&mono, 1, &stereo, 1, kResultFalse},
      {two, 2, &stereo, 1, kResultFalse},    {nullptr, 0, &stereo, 1, kResultFalse},
      {&stereo, 1, nullptr, 0, kResultFalse}, {&stereo, -1, &stereo, 1, kResultFalse},
      {nullptr, 1, &stereo, 1, kResultFalse}, {&stereo, 1, nullptr, 1, kResultFalse},
  };
  for (const Proposal& p : proposals) {
    EXPECT_EQ(ap->lpVtbl->setBusArrangements(ap, p.ins, p.numIns, p.outs, p.numOuts), p.want)
        << p.numIns << " inputs, " << p.numOuts << " outputs";
  }
  // Processing is offered in 32-bit samples only, so a host must not set up 64-bit buffers for
  // this component.
  EXPECT_EQ(ap->lpVtbl->canProcessSampleSize(ap, kSample32), kResultOk);
  EXPECT_EQ(ap->lpVtbl->canProcessSampleSize(ap, kSample64), kResultFalse);
  EXPECT_EQ(ap->lpVtbl->getLatencySamples(ap), 0u);
  EXPECT_EQ(ap->lpVtbl->getTailSamples(ap), 0u);
  EXPECT_EQ(c->lpVtbl->setIoMode(c, kAdvanced), kResultOk);
}

TEST(ComponentObject, ProcessingSetupRefusesWhatItCannotHold) {
  auto made = Create(Lumavox(), {}, false);
  IAudioProcessor* ap = made.instance->Processor();
  EXPECT_EQ(ap->lpVtbl->setupProcessing(ap, nullptr), kResultFalse);
  // The third field is the largest block, here 1 << 30 or 1,073,741,824 samples. At 4 bytes each
  // that is 4 GiB for a single channel, so the setup must fail cleanly and leave the processor
  // able to accept the later ones.
  ProcessSetup huge{kRealtime, kSample32, 1 << 30, 48000};
  EXPECT_EQ(ap->lpVtbl->setupProcessing(ap, &huge), kResultFalse);
  ProcessSetup zero{kRealtime, kSample32, 0, 44100};  // keeps the previous maximum
  EXPECT_EQ(ap->lpVtbl->setupProcessing(ap, &zero), kResultOk);
  ProcessSetup fine{kOffline, kSample32, 4096, 96000};
  EXPECT_EQ(ap->lpVtbl->setupProcessing(ap, &fine), kResultOk);
}

TEST(Controller, ParametersAndTheirTexts) {
  auto made = Create(Lumavox(), {}, false);
  IEditController* ec = made.instance->Controller();
  ASSERT_EQ(ec->lpVtbl->getParameterCount(ec), 2);
  const char* names[] = {"Left", "Right"};
  for (int32_t i = 0; i < 2; ++i) {
    ParameterInfo p;
    // Non-zero junk matters most for the fields expected to be empty or zero, such as units and
    // unitId: they pass only if the call really writes them.
    std::memset(&p, 0x33, sizeof p);
    ASSERT_EQ(ec->lpVtbl->getParameterInfo(ec, i, &p), kResultOk);
    EXPECT_EQ(p.id, ParamID(i));
    EXPECT_EQ(host::FromUTF16(p.title, 128), names[i]);
    EXPECT_EQ(host::FromUTF16(p.shortTitle, 128), names[i]);
    EXPECT_EQ(host::FromUTF16(p.units, 128), "");
    // One step means two positions, so the parameter is a switch, and its default of 1.0 is the on
    // position.
    EXPECT_EQ(p.stepCount, 1);
    EXPECT_EQ(p.defaultNormalizedValue, 1.0);
    EXPECT_EQ(p.unitId, 0);
    EXPECT_EQ(p.flags, ParameterInfo::kCanAutomate);
  }
  ParameterInfo p{};
  // Valid indexes are 0 and 1, so 2 and -1 probe both edges of the range.
  EXPECT_EQ(ec->lpVtbl->getParameterInfo(ec, 2, &p), kResultFalse);
  EXPECT_EQ(ec->lpVtbl->getParameterInfo(ec, -1, &p), kResultFalse);
  EXPECT_EQ(ec->lpVtbl->getParameterInfo(ec, 0, nullptr), kResultFalse);

  String128 text{};
  // The rows around the middle pin the switching point: 0.5 already reads as On and 0.49 still as
  // Off. This fits the usual two-position rule, where 0.5 * 2 = 1 and 0.49 * 2 = 0.98, which
  // rounds down to 0.
  struct Format {
    ParamID id;
    double value;
    const char* want;
  } formats[] = {{0, 1.0, "On"}, {0, 0.0, "Off"}, {1, 0.5, "On"}, {1, 0.49, "Off"}};
  for (const Format& f : formats) {
    ASSERT_EQ(ec->lpVtbl->getParamStringByValue(ec, f.id, f.value, text), kResultOk);
    EXPECT_EQ(host::FromUTF16(text, 128), f.want);
  }
  EXPECT_EQ(ec->lpVtbl->getParamStringByValue(ec, 9, 0.5, text), kResultFalse);
  // A null text buffer is not an error when the parameter exists: the call succeeds and has
  // nowhere to write. An unknown id, as in the line above, is refused.
  EXPECT_EQ(ec->lpVtbl->getParamStringByValue(ec, 0, 0.5, nullptr), kResultOk);

  // Starts outside the normalized range of 0 to 1, so a call that reports success without storing
  // a value is caught.
  double v = -1;
  std::u16string one = u"1";
  EXPECT_EQ(ec->lpVtbl->getParamValueByString(ec, 0, one.data(), &v), kResultOk);
  EXPECT_EQ(v, 1.0);
  // "Of" is a prefix of "Off", so its refusal shows that a text must match in full.
  std::u16string off = u"Off", junk = u"Of";
  EXPECT_EQ(ec->lpVtbl->getParamValueByString(ec, 0, off.data(), &v), kResultOk);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(ec->lpVtbl->getParamValueByString(ec, 0, junk.data(), &v), kResultFalse);
  EXPECT_EQ(ec->lpVtbl->getParamValueByString(ec, 0, one.data(), nullptr), kResultFalse);
  EXPECT_EQ(ec->lpVtbl->getParamValueByString(ec, 5, one.data(), &v), kResultFalse);

  // A known switch snaps 0.7 to its on position, 1.0. For an unknown id both conversions hand the
  // input back unchanged, while reading its current value gives 0.0.
  EXPECT_EQ(ec->lpVtbl->normalizedParamToPlain(ec, 0, 0.7), 1.0);
  EXPECT_EQ(ec->lpVtbl->normalizedParamToPlain(ec, 77, 0.3), 0.3);
  EXPECT_EQ(ec->lpVtbl->plainParamToNormalized(ec, 77, 0.3), 0.3);
  EXPECT_EQ(ec->lpVtbl->getParamNormalized(ec, 77), 0.0);
}

TEST(Controller, TextFieldsAreCutOnUnitBoundaries) {
  auto made = Create(Probe());
  IEditController* ec = made.instance->Controller();
  ParameterInfo p;
  // Leaves every title unit non-zero beforehand. The strings built below stop at the first zero,
  // so they have the right length only if the call wrote the terminator itself.
  std::memset(&p, 0x41, sizeof p);
  ASSERT_EQ(ec->lpVtbl->getParameterInfo(ec, 2, &p), kResultOk);  // a 200-letter title
  // The field holds 128 units, one of them the terminator, so 127 of the 200 letters survive.
  EXPECT_EQ(std::u16string(p.title), std::u16string(127, u'T'));
  ASSERT_EQ(ec->lpVtbl->getParameterInfo(ec, 3, &p), kResultOk);  // 126 letters, then a pair
  // After 126 letters one unit is free before the terminator, but a surrogate pair needs two.
  // Keeping half of it would leave invalid UTF-16, so the whole pair is dropped and the title ends
  // at 126.
  EXPECT_EQ(std::u16string(p.title), std::u16string(126, u'a'));

  // 128 units with no terminator are all read: "0." and 125 zeros, then 5.
  String128 full;
  // 2 + 125 + 1 = 128 units, which fills the array exactly and leaves no room for a terminator.
  // The size is asserted because the memcpy below reads the full array's worth from this string.
  std::u16string digits = u"0." + std::u16string(125, u'0') + u"5";
  ASSERT_EQ(digits.size(), 128u);
  std::memcpy(full, digits.data(), sizeof full);
  double v = -1;
  ASSERT_EQ(ec->lpVtbl->getParamValueByString(ec, 0, full, &v), kResultOk);
  EXPECT_GT(v, 0.0);
  // The text stands for 5e-126. If the last unit were dropped only zeros would remain and the
  // value would be 0, so the two bounds together prove that all 128 units were read.
  EXPECT_LT(v, 1e-120);
  EXPECT_EQ(ec->lpVtbl->getParamValueByString(ec, 0, nullptr, &v), kResultFalse);  // empty text
}

// Checks that host values are limited to 0 to 1 before they are stored and passed on: 2.0 becomes
// 1.0 and -0.5 becomes 0.0.
TEST(Controller, SettingValuesFromTheHost) {
  auto made = Create(Probe());
  IEditController* ec = made.instance->Controller();
  host::ComponentHandler* handler = made.instance->Handler();
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(ec->lpVtbl->setParamNormalized(ec, 0, 2.0), kResultOk);
  EXPECT_EQ(ec->lpVtbl->getParamNormalized(ec, 0), 1.0);
  EXPECT_EQ(made.ctl->lastController.load(), 1.0);
  EXPECT_EQ(made.ctl->controllerCalls.load(), 1);
  // NaN has no nearest value in the range, so it is accepted and ignored: the stored 1.0 stays and
  // the probe's callback count remains 1.
  EXPECT_EQ(ec->lpVtbl->setParamNormalized(ec, 0, std::nan("")), kResultOk);
  EXPECT_EQ(ec->lpVtbl->getParamNormalized(ec, 0), 1.0);
  EXPECT_EQ(made.ctl->controllerCalls.load(), 1);
  EXPECT_EQ(ec->lpVtbl->setParamNormalized(ec, 0, -0.5), kResultOk);
  EXPECT_EQ(ec->lpVtbl->getParamNormalized(ec, 0), 0.0);
  EXPECT_EQ(ec->lpVtbl->setParamNormalized(ec, 99, 0.5), kResultFalse);
  // A value set by the host is not an edit: the handler hears nothing.
  EXPECT_EQ(handler->CallCount(), 0u);
}

TEST(Controller, HandlerReferencesStayBalanced) {
  host::InstanceOptions options;
  // Without the host library's own handler the controller starts with none, so the counts below
  // come only from the test's references and from setComponentHandler.
  options.installHandler = false;
  auto made = Create(Lumavox(), options, false);
  IEditController* ec = made.instance->Controller();
  auto a = host::MakeRef<host::ComponentHandler>();
  auto b = host::MakeRef<host::ComponentHandler>();
  ASSERT_EQ(ec->lpVtbl->setComponentHandler(ec, a->Iface()), kResultOk);
  EXPECT_EQ(a->RefCount(), 2u);
  ASSERT_EQ(ec->lpVtbl->setComponentHandler(ec, a->Iface()), kResultOk);  // the same again
  // Setting the handler already held must change nothing overall. A count of 3 would mean a leaked
  // reference, and 1 would mean the controller kept a pointer it no longer owns.
  EXPECT_EQ(a->RefCount(), 2u);
  ASSERT_EQ(ec->lpVtbl->setComponentHandler(ec, b->Iface()), kResultOk);
  EXPECT_EQ(a->RefCount(), 1u);
  EXPECT_EQ(b->RefCount(), 2u);
  // Null is a valid argument that clears the handler and gives its reference back. The handler is
  // then set once more so that the instance is destroyed while still holding one.
  ASSERT_EQ(ec->lpVtbl->setComponentHandler(ec, nullptr), kResultOk);
  EXPECT_EQ(b->RefCount(), 1u);
  ASSERT_EQ(ec->lpVtbl->setComponentHandler(ec, b->Iface()), kResultOk);
  made.instance.reset();  // the final release lets the last one go
  EXPECT_EQ(b->RefCount(), 1u);
}

// Every entry point answers a handle that names no instance with its
// default, and never crashes: handle 0, one never issued, one released.
TEST(EntryPoints, MissingHandlesGetTheirDefaults) {
  // This reference keeps the module loaded after the instance below is gone, since its exported
  // functions are still called then.
  auto m = Lumavox();
  uintptr_t released = 0;
  {
    // The handle of the one live instance is the one that answers a bus
    // count; once released it must answer like any missing handle.
    auto made = Create(m, {}, false);
    auto busCount = testing::Exported<int32_t (*)(uintptr_t, int32_t, int32_t)>(*m, "FwComponentGetBusCount");
    // The interfaces do not reveal an instance's handle, so it is found by trying numbers from 1
    // until one reports a single audio output. The loop stops at the first hit, and the instance
    // is released when the inner scope ends.
    for (uintptr_t h = 1; h < 100000 && !released; ++h) {
      if (busCount(h, kAudio, kOutput) == 1) released = h;
    }
  }
  // Without this check a failed search would leave 0 here, and the released case would silently
  // repeat the handle 0 case.
  ASSERT_NE(released, 0u);
  for (uintptr_t h : {uintptr_t{0}, released, uintptr_t{1} << 40}) {
    // Looks up an exported function as an untyped address. Each use casts it to that function's
    // signature, which the compiler cannot check, so a changed export needs its cast here changed
    // too.
    auto fw = [&](const char* name) { return testing::Exported<void*>(*m, name); };
    ProcessSetup setup{kRealtime, kSample32, 512, 48000};
    ProcessData data{};
    BusInfo bus{};
    ParameterInfo info{};
    String128 text{};
    double value = 0;
    uint64_t arr = 0;
    EXPECT_EQ(reinterpret_cast<tresult (*)(uintptr_t, void*)>(fw("FwComponentInitialize"))(h, nullptr), kResultFalse);
    EXPECT_EQ(reinterpret_cast<tresult (*)(uintptr_t)>(fw("FwComponentTerminate"))(h), kResultFalse);
    EXPECT_EQ(reinterpret_cast<tresult (*)(uintptr_t, int32_t)>(fw("FwComponentSetActive"))(h, 1), kResultFalse);
    EXPECT_EQ(reinterpret_cast<tresult (*)(uintptr_t, int32_t, int32_t, int32_t, BusInfo*)>(
                  fw("FwComponentGetBusInfo"))(h, 0, 0, 0, &bus),
              kResultFalse);
    EXPECT_EQ(reinterpret_cast<tresult (*)(uintptr_t, ProcessSetup*)>(fw("FwAudioSetupProcessing"))(h, &setup),
              kResultFalse);
    EXPECT_EQ(reinterpret_cast<tresult (*)(uintptr_t, ProcessData*)>(fw("FwAudioProcess"))(h, &data), kResultFalse);
    EXPECT_EQ(reinterpret_cast<tresult (*)(uintptr_t, int32_t, int32_t, uint64_t*)>(
                  fw("FwAudioGetBusArrangement"))(h, 0, 0, &arr),
              kResultFalse);
    EXPECT_EQ(reinterpret_cast<uint32_t (*)(uintptr_t)>(fw("FwAudioGetLatencySamples"))(h), 0u);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(uintptr_t)>(fw("FwEditControllerGetParameterCount"))(h), 0);
    EXPECT_EQ(reinterpret_cast<tresult (*)(uintptr_t, int32_t, ParameterInfo*)>(
                  fw("FwEditControllerGetParameterInfo"))(h, 0, &info),
              kResultFalse);
    EXPECT_EQ(reinterpret_cast<tresult (*)(uintptr_t, uint32_t, double, char16_t*)>(
                  fw("FwEditControllerGetParamStringByValue"))(h, 0, 0.5, text),
              kResultFalse);
    EXPECT_EQ(reinterpret_cast<tresult (*)(uintptr_t, uint32_t, char16_t*, double*)>(
                  fw("FwEditControllerGetParamValueByString"))(h, 0, text, &value),
              kResultFalse);
    // Both conversions fall back to returning their input, 0.3, just as they do for an unknown
    // parameter on a live instance. The getter after them falls back to 0.0.
    EXPECT_EQ(reinterpret_cast<double (*)(uintptr_t, uint32_t, double)>(
                  fw("FwEditControllerNormalizedParamToPlain"))(h, 0, 0.3),
              0.3);
    EXPECT_EQ(reinterpret_cast<double (*)(uintptr_t, uint32_t, double)>(
                  fw("FwEditControllerPlainParamToNormalized"))(h, 0, 0.3),
              0.3);
    EXPECT_EQ(reinterpret_cast<double (*)(uintptr_t, uint32_t)>(fw("FwEditControllerGetParamNormalized"))(h, 0), 0.0);
    EXPECT_EQ(reinterpret_cast<tresult (*)(uintptr_t, uint32_t, double)>(
                  fw("FwEditControllerSetParamNormalized"))(h, 0, 0.5),
              kResultFalse);
    EXPECT_EQ(reinterpret_cast<tresult (*)(uintptr_t, IComponentHandler*)>(
                  fw("FwEditControllerSetComponentHandler"))(h, nullptr),
              kResultFalse);
    EXPECT_EQ(reinterpret_cast<tresult (*)(uintptr_t, IBStream*)>(fw("FwComponentGetState"))(h, nullptr), kResultFalse);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(uintptr_t)>(fw("FwFactoryProgramListCount"))(h), 0);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(uintptr_t)>(fw("FwHasMIDIControllerMapping"))(h), 0);
    // This entry point returns nothing, so the check is simply that the call comes back, including
    // for the handle that was already released once.
    reinterpret_cast<void (*)(uintptr_t)>(fw("FwReleaseComponent"))(h);  // nothing to release
  }
}

}  // namespace
}  // namespace tessel
