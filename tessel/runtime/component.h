/*
 * Abstract interface that carries a host's calls to a component, with plain structs for the data
 * that crosses it. Failures travel as Error or Result; the plain-valued queries cannot report one,
 * so componentImpl answers an unknown parameter with 0 or the value it was given. There,
 * Initialize or SetupProcessing must fetch the bus configuration before ActivateBus can succeed.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/core/error.h"
#include "tessel/core/result.h"
#include "tessel/vst3/abi.h"

namespace tessel::runtime {

// One bus as the component reports it.
struct BusInfo {
  int32_t MediaType = 0;
  int32_t Direction = 0;
  int32_t ChannelCount = 0;
  std::string Name;
  int32_t BusType = 0;
  uint32_t Flags = 0;
};

// The framework's copy of the host's processing setup.
struct ProcessSetup {
  int32_t ProcessMode = 0;
  int32_t SymbolicSampleSize = 0;
  // Zero or less keeps the maximum given last; a value above the supported limit fails the setup.
  int32_t MaxSamplesPerBlock = 0;
  double SampleRate = 0;
};

// One parameter as the component reports it.
struct ParameterInfo {
  uint32_t ID = 0;
  std::string Title;
  std::string ShortTitle;
  std::string Units;
  int32_t StepCount = 0;
  double DefaultValue = 0;
  int32_t UnitID = 0;
  int32_t Flags = 0;
};

// The operations through which the entry points drive a framework
// component. Every operation that can fail returns an error.
class Component {
 public:
  virtual ~Component() = default;

  virtual Error Initialize(void* context) = 0;
  // Once it has succeeded, further calls do nothing; after an error it can be tried again.
  virtual Error Terminate() = 0;
  virtual Error SetIOMode(int32_t mode) = 0;
  virtual int32_t GetBusCount(int32_t mediaType, int32_t direction) = 0;
  virtual Result<BusInfo> GetBusInfo(int32_t mediaType, int32_t direction, int32_t index) = 0;
  virtual Error ActivateBus(int32_t mediaType, int32_t direction, int32_t index, bool active) = 0;
  virtual Error SetActive(bool active) = 0;
  virtual Error SetState(std::span<const uint8_t> bytes) = 0;
  virtual Result<std::vector<uint8_t>> GetState() = 0;
  // Accepts only the arrangements already reported, so a differing bus count or speaker mask is an
  // error.
  virtual Error SetBusArrangements(std::span<const uint64_t> inputs, std::span<const uint64_t> outputs) = 0;
  virtual Result<uint64_t> GetBusArrangement(int32_t direction, int32_t index) = 0;
  virtual Error CanProcessSampleSize(int32_t symbolicSampleSize) = 0;
  virtual uint32_t GetLatencySamples() = 0;
  virtual Error SetupProcessing(const ProcessSetup* setup) = 0;
  virtual Error SetProcessing(bool state) = 0;
  virtual Error Process(vst3::ProcessData* data) = 0;
  virtual uint32_t GetTailSamples() = 0;
  virtual int32_t GetParameterCount() = 0;
  virtual Result<ParameterInfo> GetParameterInfo(int32_t index) = 0;
  virtual Result<std::string> GetParamStringByValue(uint32_t id, double normalized) = 0;
  virtual Result<double> GetParamValueByString(uint32_t id, std::string_view text) = 0;
  virtual double NormalizedParamToPlain(uint32_t id, double normalized) = 0;
  virtual double PlainParamToNormalized(uint32_t id, double plain) = 0;
  virtual double GetParamNormalized(uint32_t id) = 0;
  // A registered parameter's value is clamped, so 1.5 is stored as 1.0; NaN or infinity changes
  // nothing yet reports success.
  virtual Error SetParamNormalized(uint32_t id, double value) = 0;
};

}  // namespace tessel::runtime
