/*
 * Brings a plug-in's component and controller up through their C vtables, wraps their calls in
 * Result and Error, and takes them down again. Create stores each object as soon as it exists and
 * sets a flag after each step that needs undoing; the destructor reads these, so a half-built
 * instance and a finished one end the same way. The wrappers then forward to one of three faces:
 * buses and component state go to the component, speaker arrangements to the processor, parameters
 * and controller state to the controller. State travels through MemoryStream objects whose
 * position matters between a write and a read.
 */
#include "tools/hostlib/instance.h"

#include <algorithm>
#include <cmath>

#include "tessel/core/format.h"
#include "tessel/core/utf.h"
#include "tools/hostlib/errors.h"
#include "tools/hostlib/memory_stream.h"

namespace tessel::host {

using namespace vst3;

namespace {

// The vtable entries take ids as char pointers. The result points into the caller's IID and is
// valid only as long as that lives.
const char* iidArg(const IID& iid) { return reinterpret_cast<const char*>(iid.data()); }

// Create uses this to tell a real controller class from an id that was left at zero.
bool allZero(const ClassID& cid) {
  return std::all_of(cid.begin(), cid.end(), [](uint8_t b) { return b == 0; });
}

// Creates an object of a class through the factory, asking for one
// interface.
template <class I>
Result<PluginPtr<I>> create(const Module& m, const ClassID& cid, const IID& iid,
                            std::string_view what) {
  // Starts null so that a factory which answers kResultOk without storing anything is caught
  // below.
  void* obj = nullptr;
  tresult r = CallSlot(m.Factory(), &IPluginFactoryVtbl::createInstance, kNotImplemented,
                       reinterpret_cast<const char*>(cid.data()), iidArg(iid), &obj);
  // Any answer but kResultOk is an error, and obj is then not looked at.
  if (r != kResultOk) {
    return Unexpected(CallError(Sprintf("create %s %s", what, FormatClassID(cid)), r));
  }
  // The vtable pointer is tested as well, because calls on the object go through it.
  if (obj == nullptr || static_cast<FUnknown*>(obj)->lpVtbl == nullptr) {
    return Unexpected(Errorf("create %s %s: the factory answered kResultOk without an object", what,
                             FormatClassID(cid)));
  }
  return PluginPtr<I>::Adopt(static_cast<I*>(obj));
}

}  // namespace

// Only a null module, or a failure to create or initialize the component or a separate controller,
// makes this fail. A missing processor or controller, a refused handler and a failed state
// transfer still yield an instance, so callers have to check for the faces they need.
Result<std::unique_ptr<Instance>> Instance::Create(std::shared_ptr<Module> module,
                                                   const ClassID& cid, InstanceOptions options) {
  if (!module) return Unexpected(Error::New("create instance: no module"));
  // Whatever exists when a step fails is undone by the destructor.
  std::unique_ptr<Instance> in(new Instance());
  // From here on the parameter is empty; the steps below go through in->module_.
  in->module_ = std::move(module);
  in->cid_ = cid;
  // Has to follow the move above, since the fallback host is read from module_.
  in->host_ = options.host ? std::move(options.host) : in->module_->HostRef();

  auto component = create<IComponent>(*in->module_, cid, IID_IComponent, "component");
  if (!component) return Unexpected(component.error());
  in->component_ = std::move(*component);

  tresult r = CallSlot(in->component_.get(), &IComponentVtbl::initialize, kNotImplemented,
                       in->host_->Unknown());
  if (r != kResultOk) return Unexpected(CallError("initialize component", r));
  // Set only after success, so that the destructor does not call terminate on a component whose
  // initialize failed.
  in->componentInitialized_ = true;

  // Null is accepted here; GetBusArrangement reports it later as ErrNoProcessor.
  in->processor_ = in->component_.Query<IAudioProcessor>(IID_IAudioProcessor);

  in->controller_ = in->component_.Query<IEditController>(IID_IEditController);
  if (in->controller_) {
    // Component and controller are one object here, already initialized above.
    // controllerInitialized_ stays false, so the destructor terminates that object once, through
    // the component.
    in->single_ = true;
  } else {
    TUID raw{};
    r = CallSlot(in->component_.get(), &IComponentVtbl::getControllerClassId, kNotImplemented, raw);
    ClassID ctrlCid = ToClassID(raw);
    // Both conditions must hold: raw starts zeroed, so a component that answers kResultOk but
    // writes no id is treated as having no controller. In that case controller_ stays null and
    // creation goes on.
    if (r == kResultOk && !allZero(ctrlCid)) {
      auto controller =
          create<IEditController>(*in->module_, ctrlCid, IID_IEditController, "controller");
      if (!controller) return Unexpected(controller.error());
      // Stored before initialize is called, so that a failure there still releases the controller
      // through the destructor.
      in->controller_ = std::move(*controller);
      r = CallSlot(in->controller_.get(), &IEditControllerVtbl::initialize, kNotImplemented,
                   in->host_->Unknown());
      if (r != kResultOk) return Unexpected(CallError("initialize controller", r));
      in->controllerInitialized_ = true;
    }
  }

  // A single component is left out because both points would belong to the same object.
  if (in->controller_ && !in->single_ && options.connect) {
    auto a = in->component_.Query<IConnectionPoint>(IID_IConnectionPoint);
    auto b = in->controller_.Query<IConnectionPoint>(IID_IConnectionPoint);
    // With a point on one side only there is nothing to connect, and connected_ stays false.
    if (a && b) {
      // Neither answer is checked. connected_ therefore says that both points exist and were asked
      // to connect, not that they agreed, and the destructor calls disconnect on both either way.
      CallSlot(a.get(), &IConnectionPointVtbl::connect, kNotImplemented, b.get());
      CallSlot(b.get(), &IConnectionPointVtbl::connect, kNotImplemented, a.get());
      in->componentPoint_ = std::move(a);
      in->controllerPoint_ = std::move(b);
      in->connected_ = true;
    }
  }

  // Done before the state transfer, so a controller that calls its handler from within
  // setComponentState already has one.
  if (in->controller_ && options.installHandler) {
    Ref<ComponentHandler> h =
        options.handler ? std::move(options.handler) : MakeRef<ComponentHandler>();
    // The answer is dropped: a controller that refuses the handler does not make Create fail.
    in->SetComponentHandler(std::move(h));
  }

  if (in->controller_ && !in->single_ && options.transferComponentState) {
    auto stream = MakeRef<MemoryStream>();
    // When getState fails the controller is simply not given a state.
    if (CallSlot(in->component_.get(), &IComponentVtbl::getState, kNotImplemented,
                 stream->Iface()) == kResultOk) {
      // Writing left the position behind the last byte. After an 8-byte state it is 8, and without
      // the rewind the controller would read 0 bytes.
      stream->SetPosition(0);
      CallSlot(in->controller_.get(), &IEditControllerVtbl::setComponentState, kNotImplemented,
               stream->Iface());
    }
  }
  return in;
}

// Tests the module itself because FindClass is called on it before Create could make its own
// check.
Result<std::unique_ptr<Instance>> Instance::CreateFirst(std::shared_ptr<Module> module,
                                                        InstanceOptions options) {
  if (!module) return Unexpected(Error::New("create instance: no module"));
  auto c = module->FindClass(kVstAudioEffectClass);
  if (!c) return Unexpected(c.error());
  return Create(std::move(module), c->cid, std::move(options));
}

// Also runs for an instance that Create gave up on, so each call into the plug-in is guarded by a
// flag or reference set when its counterpart was made. The answers are ignored, as nothing could
// be done about a refusal at this point.
Instance::~Instance() {
  // The controller is told to forget the handler before our reference goes, so that it is not left
  // with a pointer to a handler that may be gone.
  if (controller_ && handler_) {
    CallSlot(controller_.get(), &IEditControllerVtbl::setComponentHandler, kNotImplemented,
             static_cast<IComponentHandler*>(nullptr));
  }
  handler_.reset();
  // Each disconnect needs the other side's pointer, so both calls come before either point is
  // released.
  if (connected_) {
    CallSlot(componentPoint_.get(), &IConnectionPointVtbl::disconnect, kNotImplemented,
             controllerPoint_.get());
    CallSlot(controllerPoint_.get(), &IConnectionPointVtbl::disconnect, kNotImplemented,
             componentPoint_.get());
  }
  componentPoint_.reset();
  controllerPoint_.reset();
  // False for a single component, whose terminate is the component's call further down.
  if (controllerInitialized_) {
    CallSlot(controller_.get(), &IEditControllerVtbl::terminate, kNotImplemented);
  }
  controller_.reset();
  processor_.reset();
  if (componentInitialized_) {
    CallSlot(component_.get(), &IComponentVtbl::terminate, kNotImplemented);
  }
  component_.reset();
}

// Without a controller the handler is not kept. Otherwise handler_ is replaced only after the
// call, so the previous handler stays alive while the controller switches from it to the new one.
tresult Instance::SetComponentHandler(Ref<ComponentHandler> handler) {
  if (!controller_) return kNotImplemented;
  IComponentHandler* face = handler ? handler->Iface() : nullptr;
  tresult r =
      CallSlot(controller_.get(), &IEditControllerVtbl::setComponentHandler, kNotImplemented, face);
  // Keep the handler alive while the controller may still hold it, even if
  // it refused it.
  handler_ = std::move(handler);
  return r;
}

// ---------------------------------------------------------------------------
// Buses

int32_t Instance::BusCount(MediaType type, BusDirection dir) const {
  int32_t n = CallSlot(component_.get(), &IComponentVtbl::getBusCount, 0, type, dir);
  // Keeps a negative count from reaching callers that use it as a size.
  return n < 0 ? 0 : n;
}

// The index is not checked here; the component decides whether it exists. In the error text any
// type but kAudio reads as "event" and any direction but kInput as "output".
Result<BusDesc> Instance::GetBusInfo(MediaType type, BusDirection dir, int32_t index) const {
  BusInfo info{};
  tresult r = CallSlot(component_.get(), &IComponentVtbl::getBusInfo, kNotImplemented, type, dir,
                       index, &info);
  if (r != kResultOk) {
    return Unexpected(CallError(Sprintf("get %s %s bus %d", type == kAudio ? "audio" : "event",
                                        dir == kInput ? "input" : "output", index),
                                r));
  }
  // Filled by position, so the order must match the fields of BusDesc. Type and direction are what
  // the component wrote, not the arguments.
  return BusDesc{info.mediaType,       info.direction, info.channelCount,
                 FromUTF16(info.name), info.busType,   info.flags};
}

// All or nothing: if one bus fails, those already collected are dropped and its error is returned.
// The count is read once, before the loop.
Result<std::vector<BusDesc>> Instance::GetBuses(MediaType type, BusDirection dir) const {
  std::vector<BusDesc> out;
  int32_t n = BusCount(type, dir);
  for (int32_t i = 0; i < n; ++i) {
    auto b = GetBusInfo(type, dir, i);
    if (!b) return Unexpected(b.error());
    out.push_back(std::move(*b));
  }
  return out;
}

// Asks the processor, unlike the other bus calls, so it can fail on an instance whose buses are
// otherwise readable.
Result<SpeakerArrangement> Instance::GetBusArrangement(BusDirection dir, int32_t index) const {
  if (!processor_) return Unexpected(ErrNoProcessor);
  SpeakerArrangement arr = 0;
  tresult r = CallSlot(processor_.get(), &IAudioProcessorVtbl::getBusArrangement, kNotImplemented,
                       dir, index, &arr);
  if (r != kResultOk) {
    return Unexpected(CallError(
        Sprintf("get %s bus %d arrangement", dir == kInput ? "input" : "output", index), r));
  }
  return arr;
}

// ---------------------------------------------------------------------------
// Parameters

int32_t Instance::ParameterCount() const {
  int32_t n = CallSlot(controller_.get(), &IEditControllerVtbl::getParameterCount, 0);
  return n < 0 ? 0 : n;
}

Result<ParamDesc> Instance::GetParameterInfo(int32_t index) const {
  if (!controller_) return Unexpected(ErrNoController);
  ParameterInfo info{};
  tresult r = CallSlot(controller_.get(), &IEditControllerVtbl::getParameterInfo, kNotImplemented,
                       index, &info);
  if (r != kResultOk) return Unexpected(CallError(Sprintf("get parameter info %d", index), r));
  // Filled by position in the field order of ParamDesc; a field added there in the middle must be
  // added here too.
  return ParamDesc{info.id,
                   FromUTF16(info.title),
                   FromUTF16(info.shortTitle),
                   FromUTF16(info.units),
                   info.stepCount,
                   info.defaultNormalizedValue,
                   info.unitId,
                   info.flags};
}

Result<std::vector<ParamDesc>> Instance::GetParameters() const {
  // Checked here because ParameterCount answers 0 without a controller, which would look like a
  // plug-in with no parameters.
  if (!controller_) return Unexpected(ErrNoController);
  std::vector<ParamDesc> out;
  int32_t n = ParameterCount();
  for (int32_t i = 0; i < n; ++i) {
    auto p = GetParameterInfo(i);
    if (!p) return Unexpected(p.error());
    out.push_back(std::move(*p));
  }
  return out;
}

Result<std::string> Instance::GetValueText(ParamID id, double normalized) const {
  if (!controller_) return Unexpected(ErrNoController);
  // Zeroed, so a controller that writes nothing yields an empty text.
  String128 text{};
  tresult r = CallSlot(controller_.get(), &IEditControllerVtbl::getParamStringByValue,
                       kNotImplemented, id, normalized, text);
  if (r != kResultOk) {
    return Unexpected(CallError(Sprintf("text of parameter %d at %v", id, normalized), r));
  }
  return FromUTF16(text);
}

Result<double> Instance::GetValueFromText(ParamID id, std::string_view text) const {
  if (!controller_) return Unexpected(ErrNoController);
  // Holds the UTF-16 code units of the text, not a parameter's unit label. A local buffer is
  // needed because the call takes UTF-16.
  String128 units{};
  putUTF16(units, text);
  double v = 0;
  tresult r = CallSlot(controller_.get(), &IEditControllerVtbl::getParamValueByString,
                       kNotImplemented, id, units, &v);
  if (r != kResultOk) {
    return Unexpected(CallError(Sprintf("value of parameter %d from %q", id, text), r));
  }
  return v;
}

// A 0 for want of a controller looks the same as a real value of 0; check Controller() to tell
// them apart.
double Instance::GetNormalized(ParamID id) const {
  return CallSlot(controller_.get(), &IEditControllerVtbl::getParamNormalized, 0.0, id);
}

// The value is passed on as given, with no clamping to 0..1. The default Error returned at the end
// means success.
Error Instance::SetNormalized(ParamID id, double value) {
  if (!controller_) return ErrNoController;
  tresult r = CallSlot(controller_.get(), &IEditControllerVtbl::setParamNormalized, kNotImplemented,
                       id, value);
  if (r != kResultOk) return CallError(Sprintf("set parameter %d to %v", id, value), r);
  return {};
}

// ---------------------------------------------------------------------------
// State

Result<std::vector<uint8_t>> Instance::GetState() const {
  auto stream = MakeRef<MemoryStream>();
  tresult r =
      CallSlot(component_.get(), &IComponentVtbl::getState, kNotImplemented, stream->Iface());
  if (r != kResultOk) return Unexpected(CallError("get component state", r));
  // Bytes gives the whole content whatever the position is, so no rewind is needed here.
  return stream->Bytes();
}

// When the controller refuses, the component has already taken the new state and is not rolled
// back, so an error does not mean that nothing changed.
Error Instance::SetState(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  // The bytes are copied into this stream because the controller needs them again below.
  auto stream = MakeRef<MemoryStream>(copy);
  tresult r =
      CallSlot(component_.get(), &IComponentVtbl::setState, kNotImplemented, stream->Iface());
  if (r != kResultOk) return CallError("set component state", r);
  if (controller_) {
    // A second stream starts at position 0, however far the component read in the first one.
    auto again = MakeRef<MemoryStream>(std::move(copy));
    r = CallSlot(controller_.get(), &IEditControllerVtbl::setComponentState, kNotImplemented,
                 again->Iface());
    if (r != kResultOk) return CallError("set controller's component state", r);
  }
  return {};
}

// Takes the same steps as SetState, with a fresh stream for each side. The Result may hold a value
// that is itself a failure code, so testing the Result alone says nothing about the controller.
Result<tresult> Instance::LoadState(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  auto stream = MakeRef<MemoryStream>(copy);
  tresult r =
      CallSlot(component_.get(), &IComponentVtbl::setState, kNotImplemented, stream->Iface());
  if (r != kResultOk) return Unexpected(CallError("set component state", r));
  if (!controller_) return kResultOk;
  auto again = MakeRef<MemoryStream>(std::move(copy));
  return CallSlot(controller_.get(), &IEditControllerVtbl::setComponentState, kNotImplemented,
                  again->Iface());
}

Result<std::vector<uint8_t>> Instance::GetControllerState() const {
  if (!controller_) return Unexpected(ErrNoController);
  auto stream = MakeRef<MemoryStream>();
  tresult r =
      CallSlot(controller_.get(), &IEditControllerVtbl::getState, kNotImplemented, stream->Iface());
  if (r != kResultOk) return Unexpected(CallError("get controller state", r));
  return stream->Bytes();
}

Error Instance::SetControllerState(std::span<const uint8_t> bytes) {
  if (!controller_) return ErrNoController;
  // There is one reader only, so a single copy of the bytes goes straight into the stream.
  auto stream = MakeRef<MemoryStream>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  tresult r =
      CallSlot(controller_.get(), &IEditControllerVtbl::setState, kNotImplemented, stream->Iface());
  if (r != kResultOk) return CallError("set controller state", r);
  return {};
}

}  // namespace tessel::host
