// Entry points of the edit controller, the component and controller state,
// MIDI controller mapping and the factory program list.
#include <cstring>

#include "tessel/core/io.h"
#include "tessel/runtime/component_impl.h"
#include "tessel/runtime/entry.h"
#include "tessel/runtime/guard.h"
#include "tessel/runtime/table.h"
#include "tessel/runtime/text.h"
#include "tessel/runtime/wrapper.h"
#include "tessel/vst3/errors.h"
#include "tessel/vst3/stream.h"

using namespace tessel;
using namespace tessel::runtime;
using vst3::kResultFalse;
using vst3::kResultOk;

namespace {

// Null when the wrapper has no componentImpl, as well as when that has no processor. The lookups
// below lean on this: dynamic_cast of a null pointer gives null, so their callers need only one
// check.
plugin::Processor* processorOf(const componentWrapper& w) noexcept {
  componentImpl* impl = w.impl();
  return impl ? impl->processor() : nullptr;
}

// Editor state is optional: a processor offers it by also deriving from EditorStateProvider, and
// null here sends the controller's state calls to the component state instead.
plugin::EditorStateProvider* getEditorStateProvider(const componentWrapper& w) noexcept {
  return dynamic_cast<plugin::EditorStateProvider*>(processorOf(w));
}

plugin::MIDIControllerMapper* getMIDIControllerMapper(const componentWrapper& w) noexcept {
  return dynamic_cast<plugin::MIDIControllerMapper*>(processorOf(w));
}

// FwCreateInstance attaches the programs before the host gets the instance, so a call that arrives
// by handle finds them already in place if the processor provides them.
factoryPrograms* getFactoryPrograms(const componentWrapper& w) noexcept {
  componentImpl* impl = w.impl();
  return impl ? impl->programs() : nullptr;
}

// The state calls answer with an error, which their entry point logs
// (componentWrapper::answer): a state that does not load or save is what a
// plug-in's developer most needs to hear about, and the host says nothing.
Error writeAll(vst3::IBStream* stream, const std::vector<uint8_t>& bytes) {
  if (!stream) return vst3::ErrNilStream;
  return vst3::StreamWrapper(stream).Write(bytes).Err;
}

// Reads the stream into memory first, so a stream that fails midway is reported before the plug-in
// has been given any of the state.
Result<std::vector<uint8_t>> readAll(vst3::IBStream* stream) {
  if (!stream) return Unexpected(vst3::ErrNilStream);
  return vst3::StreamWrapper(stream).ReadAll();
}

// The state is complete in memory before the stream is touched, so a GetState that fails leaves
// the host's stream unwritten. A null stream is noticed only after GetState has run.
Error getComponentState(componentWrapper& w, vst3::IBStream* stream) {
  Result<std::vector<uint8_t>> bytes = w.component->GetState();
  if (!bytes) return bytes.error();
  return writeAll(stream, *bytes);
}

// Controller calls that load component state come through here too, so they can raise a latency
// notice as well. With a latency of 64 samples before and 256 after, the notice is sent; with 64
// on both sides it is not.
Error setComponentState(componentWrapper& w, vst3::IBStream* stream) {
  Result<std::vector<uint8_t>> bytes = readAll(stream);
  if (!bytes) return bytes.error();
  plugin::Processor* p = processorOf(w);
  const bool reportsLatency = dynamic_cast<plugin::LatencyChangeProcessor*>(p) != nullptr;
  // Has to be taken before SetState, which may change the latency; read later, the old and new
  // values would match and no notice would go out.
  const uint32_t before = reportsLatency ? w.component->GetLatencySamples() : 0;
  if (Error err = w.component->SetState(*bytes)) return err;
  // A true reportsLatency also means p is not null, since the cast of a null processor fails;
  // testing it first keeps p from being dereferenced.
  if (reportsLatency && static_cast<uint32_t>(p->GetLatencySamples()) != before) w.notifyLatencyChanged();
  return {};
}

}  // namespace

extern "C" {

tresult FwComponentSetState(uintptr_t handle, vst3::IBStream* stream) {
  return guarded("FwComponentSetState", kResultFalse, [&] {
    // The reference is held until the lambda returns, so a release of the same instance from
    // inside the plug-in's code cannot free the wrapper under this call.
    ComponentRef c = getComponent(handle);
    return c ? c->answer("setState", setComponentState(*c, stream)) : kResultFalse;
  });
}

tresult FwComponentGetState(uintptr_t handle, vst3::IBStream* stream) {
  return guarded("FwComponentGetState", kResultFalse, [&] {
    ComponentRef c = getComponent(handle);
    return c ? c->answer("getState", getComponentState(*c, stream)) : kResultFalse;
  });
}

tresult FwEditControllerSetComponentState(uintptr_t handle, vst3::IBStream* stream) {
  return guarded("FwEditControllerSetComponentState", kResultFalse, [&] {
    ComponentRef c = getComponent(handle);
    if (!c) return kResultFalse;
    c->traceHostCall("IEditController.setComponentState", 0);
    // Hosts hand the controller the state they just gave setState: loaded
    // again into the shared parameters, it gives the same values.
    return c->answer("setComponentState", setComponentState(*c, stream));
  });
}

// A plug-in with an EditorStateProvider gets the bytes as editor state and its component state is
// left alone; otherwise they are loaded as component state. FwEditControllerGetState makes the
// same choice, and the two must stay in step or a saved stream would be read back as the wrong
// kind.
tresult FwEditControllerSetState(uintptr_t handle, vst3::IBStream* stream) {
  return guarded("FwEditControllerSetState", kResultFalse, [&] {
    ComponentRef c = getComponent(handle);
    if (!c) return kResultFalse;
    c->traceHostCall("IEditController.setState", 0);
    plugin::EditorStateProvider* editor = getEditorStateProvider(*c);
    if (!editor) return c->answer("setState", setComponentState(*c, stream));
    Result<std::vector<uint8_t>> bytes = readAll(stream);
    if (!bytes) return c->answer("setState", bytes.error());
    io::BytesReader r(*bytes);
    return c->answer("setState", editor->LoadEditorState(r));
  });
}

tresult FwEditControllerGetState(uintptr_t handle, vst3::IBStream* stream) {
  return guarded("FwEditControllerGetState", kResultFalse, [&] {
    ComponentRef c = getComponent(handle);
    if (!c) return kResultFalse;
    c->traceHostCall("IEditController.getState", 0);
    plugin::EditorStateProvider* editor = getEditorStateProvider(*c);
    if (!editor) return c->answer("getState", getComponentState(*c, stream));
    io::BytesWriter w;
    // Saved into a buffer first, so an editor that fails halfway leaves nothing partial in the
    // host's stream.
    if (Error err = editor->SaveEditorState(w)) return c->answer("getState", err);
    return c->answer("getState", writeAll(stream, w.Bytes()));
  });
}

int32_t FwEditControllerGetParameterCount(uintptr_t handle) {
  return guarded("FwEditControllerGetParameterCount", int32_t{0}, [&] {
    ComponentRef c = getComponent(handle);
    return c ? c->component->GetParameterCount() : 0;
  });
}

tresult FwEditControllerGetParameterInfo(uintptr_t handle, int32_t index, vst3::ParameterInfo* info) {
  return guarded("FwEditControllerGetParameterInfo", kResultFalse, [&] {
    ComponentRef c = getComponent(handle);
    if (!c) return kResultFalse;
    Result<ParameterInfo> p = c->component->GetParameterInfo(index);
    if (!p || !info) return kResultFalse;
    info->id = p->ID;
    copyStringToTChar(info->title, p->Title);
    copyStringToTChar(info->shortTitle, p->ShortTitle);
    copyStringToTChar(info->units, p->Units);
    info->stepCount = p->StepCount;
    info->defaultNormalizedValue = p->DefaultValue;
    info->unitId = p->UnitID;
    info->flags = p->Flags;
    return kResultOk;
  });
}

tresult FwEditControllerGetParamStringByValue(uintptr_t handle, uint32_t id, double value, char16_t* string) {
  return guarded("FwEditControllerGetParamStringByValue", kResultFalse, [&] {
    ComponentRef c = getComponent(handle);
    if (!c) return kResultFalse;
    Result<std::string> text = c->component->GetParamStringByValue(id, value);
    if (!text) return kResultFalse;
    copyStringToTChar(string, *text);
    return kResultOk;
  });
}

tresult FwEditControllerGetParamValueByString(uintptr_t handle, uint32_t id, char16_t* string, double* value) {
  return guarded("FwEditControllerGetParamValueByString", kResultFalse, [&] {
    ComponentRef c = getComponent(handle);
    if (!c || !value) return kResultFalse;
    Result<double> v = c->component->GetParamValueByString(id, stringFromTChar(string));
    if (!v) return kResultFalse;
    *value = *v;
    return kResultOk;
  });
}

double FwEditControllerNormalizedParamToPlain(uintptr_t handle, uint32_t id, double value) {
  return guarded("FwEditControllerNormalizedParamToPlain", 0.0, [&] {
    ComponentRef c = getComponent(handle);
    return c ? c->component->NormalizedParamToPlain(id, value) : value;
  });
}

double FwEditControllerPlainParamToNormalized(uintptr_t handle, uint32_t id, double value) {
  return guarded("FwEditControllerPlainParamToNormalized", 0.0, [&] {
    ComponentRef c = getComponent(handle);
    return c ? c->component->PlainParamToNormalized(id, value) : value;
  });
}

double FwEditControllerGetParamNormalized(uintptr_t handle, uint32_t id) {
  return guarded("FwEditControllerGetParamNormalized", 0.0, [&] {
    ComponentRef c = getComponent(handle);
    return c ? c->component->GetParamNormalized(id) : 0.0;
  });
}

tresult FwEditControllerSetParamNormalized(uintptr_t handle, uint32_t id, double value) {
  return guarded("FwEditControllerSetParamNormalized", kResultFalse, [&] {
    ComponentRef c = getComponent(handle);
    // Not logged: hosts send values as often as automation moves, and one
    // for an ID the plug-in lacks (a project saved with an older parameter
    // list) would write a line at every point.
    return c ? resultOf(c->component->SetParamNormalized(id, value)) : kResultFalse;
  });
}

// A null handler is not refused: it is traced as 0 and passed on like any other, and the answer is
// still kResultOk.
tresult FwEditControllerSetComponentHandler(uintptr_t handle, vst3::IComponentHandler* handler) {
  return guarded("FwEditControllerSetComponentHandler", kResultFalse, [&] {
    ComponentRef c = getComponent(handle);
    if (!c) return kResultFalse;
    c->traceHostCall("IEditController.setComponentHandler", handler ? 1 : 0);
    c->setComponentHandler(handler);
    return kResultOk;
  });
}

int32_t FwHasMIDIControllerMapping(uintptr_t handle) {
  return guarded("FwHasMIDIControllerMapping", int32_t{0}, [&] {
    ComponentRef c = getComponent(handle);
    return c && getMIDIControllerMapper(*c) ? 1 : 0;
  });
}

// Answers in three stages: the plug-in must map controllers at all, the host's numbers must be in
// range, and the parameter the mapper names must exist. A refusal at any stage leaves id as it
// was.
tresult FwGetMIDIControllerAssignment(uintptr_t handle, int32_t busIndex, int32_t channel, int32_t controller,
                                      uint32_t* id) {
  return guarded("FwGetMIDIControllerAssignment", kResultFalse, [&] {
    ComponentRef c = getComponent(handle);
    if (!c || !id) return kResultFalse;
    plugin::MIDIControllerMapper* mapper = getMIDIControllerMapper(*c);
    if (!mapper) return kResultFalse;
    // Not null here: the mapper came from a successful cast of this same processor.
    plugin::Processor* p = processorOf(*c);
    auto buses = p->GetBuses();
    // The mapper is asked only about event inputs the plug-in has: with one of them, busIndex 0
    // passes and 1 fails. The bounds on channel and controller also protect the casts below to
    // int16_t, where 65537 would otherwise arrive as 1.
    if (!buses || busIndex < 0 || busIndex >= buses->GetBusCount(bus::MediaTypeEvent, bus::DirectionInput) ||
        channel < 0 || channel > 15 || controller < 0 || controller >= vst3::kCountCtrlNumber) {
      return kResultFalse;
    }
    auto found = mapper->MIDIControllerAssignment(busIndex, static_cast<int16_t>(channel),
                                                  static_cast<int16_t>(controller));
    auto registry = p->GetParameters();
    // The mapper's answer is checked against the registry, because an ID missing there would have
    // the host send values to a parameter that does not exist.
    if (!found.Found || !registry || found.ParamID == vst3::kNoParamId || !registry->Find(found.ParamID)) {
      return kResultFalse;
    }
    *id = found.ParamID;
    return kResultOk;
  });
}

int32_t FwFactoryProgramListCount(uintptr_t handle) {
  return guarded("FwFactoryProgramListCount", int32_t{0}, [&] {
    ComponentRef c = getComponent(handle);
    return c && getFactoryPrograms(*c) ? 1 : 0;
  });
}

tresult FwFactoryProgramListInfo(uintptr_t handle, vst3::ProgramListInfo* info) {
  return guarded("FwFactoryProgramListInfo", kResultFalse, [&] {
    ComponentRef c = getComponent(handle);
    factoryPrograms* programs = c ? getFactoryPrograms(*c) : nullptr;
    if (!programs || !info) return kResultFalse;
    // Clears the name's tail and any padding too, so the host reads no leftover bytes past what is
    // filled in below.
    std::memset(info, 0, sizeof *info);
    info->id = programs->list().ID;
    info->programCount = static_cast<int32_t>(programs->list().Names.size());
    copyStringToTChar(info->name, programs->list().Name);
    return kResultOk;
  });
}

tresult FwFactoryProgramName(uintptr_t handle, int32_t listId, int32_t programIndex, char16_t* name) {
  return guarded("FwFactoryProgramName", kResultFalse, [&] {
    ComponentRef c = getComponent(handle);
    factoryPrograms* programs = c ? getFactoryPrograms(*c) : nullptr;
    // Names are served for the single list only, whose ID must match the one
    // FwFactoryProgramListInfo gave. With three programs, indexes 0 to 2 pass and 3 fails.
    if (!programs || !name || listId != programs->list().ID || programIndex < 0 ||
        static_cast<size_t>(programIndex) >= programs->list().Names.size()) {
      return kResultFalse;
    }
    copyStringToTChar(name, programs->list().Names[static_cast<size_t>(programIndex)]);
    return kResultOk;
  });
}

}  // extern "C"
