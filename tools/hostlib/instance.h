#pragma once

// One plug-in instance, set up the way a host does it.
//
// Create makes the class's component (IComponent), initialises it with the
// host context and asks it for IAudioProcessor. The controller: when the
// component answers IEditController the plug-in is single-component and
// that face is the controller; otherwise the class named by
// getControllerClassId is created with IID_IEditController and initialised,
// the two connection points are connected both ways when both objects offer
// IConnectionPoint, and the controller receives the component's state
// (getState into a MemoryStream, then setComponentState). A component
// handler is installed on the controller.
//
// Destruction undoes it in order: handler removed, connection points
// disconnected, controller terminated (when separate) and released,
// processor face released, component terminated and released. Every
// reference the instance took is released, so host objects end with the
// counts they had before.
//
// Threads: the calls of one thread at a time. A Processing may process on
// another thread meanwhile, as hosts do; the instance itself keeps no state
// that processing changes.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/core/result.h"
#include "tools/hostlib/component_handler.h"
#include "tools/hostlib/errors.h"
#include "tools/hostlib/host_application.h"
#include "tools/hostlib/module.h"
#include "tools/hostlib/ref.h"

namespace tessel::host {

struct InstanceOptions {
  // The context of both initialize calls; the module's when null.
  Ref<HostApplication> host;
  // The handler installed on the controller; a new one when null (and
  // installHandler is set).
  Ref<ComponentHandler> handler;
  bool installHandler = true;
  // For a separate controller: connect the connection points, and hand the
  // controller the component's state.
  bool connect = true;
  bool transferComponentState = true;
};

// A bus as the component describes it, its name decoded from UTF-16.
struct BusDesc {
  vst3::MediaType mediaType = 0;
  vst3::BusDirection direction = 0;
  int32_t channelCount = 0;
  std::string name;
  vst3::BusType busType = 0;
  uint32_t flags = 0;
};

// A parameter as the controller describes it, its texts decoded.
struct ParamDesc {
  vst3::ParamID id = 0;
  std::string title;
  std::string shortTitle;
  std::string units;
  int32_t stepCount = 0;
  double defaultNormalized = 0;
  vst3::UnitID unitId = 0;
  int32_t flags = 0;
};

class Instance {
 public:
  static Result<std::unique_ptr<Instance>> Create(std::shared_ptr<Module> module,
                                                  const ClassID& cid, InstanceOptions options = {});
  // The first class of the "Audio Module Class" category.
  static Result<std::unique_ptr<Instance>> CreateFirst(std::shared_ptr<Module> module,
                                                       InstanceOptions options = {});
  ~Instance();

  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  Module& GetModule() const noexcept { return *module_; }
  const ClassID& Cid() const noexcept { return cid_; }

  // The plug-in's faces, for calls the library does not wrap. Processor and
  // Controller are null when the plug-in has none.
  vst3::IComponent* Component() const noexcept { return component_.get(); }
  vst3::IAudioProcessor* Processor() const noexcept { return processor_.get(); }
  vst3::IEditController* Controller() const noexcept { return controller_.get(); }
  bool IsSingleComponent() const noexcept { return single_; }
  bool IsConnected() const noexcept { return connected_; }
  HostApplication& Host() const noexcept { return *host_; }
  // The installed handler, or null.
  ComponentHandler* Handler() const noexcept { return handler_.get(); }
  // Installs another handler on the controller (null removes it); the
  // previous one is let go.
  tresult SetComponentHandler(Ref<ComponentHandler> handler);

  // Buses. BusCount answers 0 for a negative count.
  int32_t BusCount(vst3::MediaType type, vst3::BusDirection dir) const;
  Result<BusDesc> GetBusInfo(vst3::MediaType type, vst3::BusDirection dir, int32_t index) const;
  Result<std::vector<BusDesc>> GetBuses(vst3::MediaType type, vst3::BusDirection dir) const;
  Result<vst3::SpeakerArrangement> GetBusArrangement(vst3::BusDirection dir, int32_t index) const;

  // Parameters, through the controller (ErrNoController without one).
  int32_t ParameterCount() const;
  Result<ParamDesc> GetParameterInfo(int32_t index) const;
  Result<std::vector<ParamDesc>> GetParameters() const;
  Result<std::string> GetValueText(vst3::ParamID id, double normalized) const;
  Result<double> GetValueFromText(vst3::ParamID id, std::string_view text) const;
  // getParamNormalized; 0 without a controller.
  double GetNormalized(vst3::ParamID id) const;
  // setParamNormalized on the controller only. The processor does not see
  // the value until it arrives as a parameter change in a process call
  // (Processing::SetParameter does both) or with a state.
  Error SetNormalized(vst3::ParamID id, double value);

  // The component state (IComponent::getState).
  Result<std::vector<uint8_t>> GetState() const;
  // Loads a component state: IComponent::setState, then the controller's
  // setComponentState with the same bytes (for single-component plug-ins
  // too, as hosts do).
  Error SetState(std::span<const uint8_t> bytes);
  // Loads a component state the way hosts do: IComponent::setState alone
  // decides, and an error is its failure. The controller's
  // setComponentState follows with the same bytes and its answer is only
  // returned (kResultOk without a controller): controllers built on the
  // SDK's single-component helper answer kNotImplemented there, and hosts
  // ignore it.
  Result<tresult> LoadState(std::span<const uint8_t> bytes);
  // The controller's own state (IEditController::getState / setState).
  Result<std::vector<uint8_t>> GetControllerState() const;
  Error SetControllerState(std::span<const uint8_t> bytes);

 private:
  Instance() = default;

  // Declared first so that the module outlives every plug-in reference.
  std::shared_ptr<Module> module_;
  ClassID cid_{};
  Ref<HostApplication> host_;
  Ref<ComponentHandler> handler_;
  PluginPtr<vst3::IComponent> component_;
  PluginPtr<vst3::IAudioProcessor> processor_;
  PluginPtr<vst3::IEditController> controller_;
  PluginPtr<vst3::IConnectionPoint> componentPoint_;
  PluginPtr<vst3::IConnectionPoint> controllerPoint_;
  bool componentInitialized_ = false;
  bool controllerInitialized_ = false;
  bool single_ = false;
  bool connected_ = false;
};

}  // namespace tessel::host
