#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessel/core/error.h"

namespace tessel::bus {

// Values of the VST 3 standard.
enum MediaType : int32_t { MediaTypeAudio = 0, MediaTypeEvent = 1 };
enum Direction : int32_t { DirectionInput = 0, DirectionOutput = 1 };
enum Type : int32_t { TypeMain = 0, TypeAux = 1 };

inline constexpr int32_t MaxChannelsPerBus = 32;

inline constexpr ErrorKind ErrBusNotFound{"bus not found"};
inline constexpr ErrorKind ErrNoMainOutputBus{"configuration must have at least one main output bus (audio or event)"};
inline constexpr ErrorKind ErrInvalidChannelCount{"invalid channel count"};
inline constexpr ErrorKind ErrChannelCountTooHigh{"channel count exceeds maximum"};

static_assert(std::atomic<bool>::is_always_lock_free);

// One bus. Everything but the activation is fixed once the configuration
// is built; the live activation is a shared atomic flag, so snapshots of a
// bus follow later changes.
struct Info {
  int32_t MediaType = MediaTypeAudio;
  int32_t Direction = DirectionInput;
  int32_t ChannelCount = 0;
  std::string Name;
  int32_t BusType = TypeMain;
  bool IsActive = false;  // used only without a shared flag
  bool defaultActive = false;
  std::shared_ptr<std::atomic<bool>> active;

  // Audio-safe.
  bool Active() const noexcept { return active ? active->load(std::memory_order_acquire) : IsActive; }
  bool DefaultActive() const noexcept { return active ? defaultActive : IsActive; }
  void setActive(bool b) noexcept;
  // A copy whose IsActive holds the moment's activation and which shares
  // the live flag.
  Info snapshot() const;
};

// A new bus; `active` sets IsActive, the default and a new shared flag.
Info newInfo(int32_t mediaType, int32_t direction, int32_t channelCount, std::string name, int32_t busType,
             bool active);

// The buses of one processor, audio and event, in declaration order.
class Configuration {
 public:
  Configuration(std::vector<Info> audioBuses, std::vector<Info> eventBuses);

  // Audio-safe: counts the buses of a media type with that direction.
  int32_t GetBusCount(int32_t mediaType, int32_t direction) const noexcept;
  // A snapshot of the index-th bus of that media type and direction.
  std::optional<Info> GetBusInfo(int32_t mediaType, int32_t direction, int32_t index) const;
  // The bus itself, without a copy (null when there is none).
  const Info* FindBus(int32_t mediaType, int32_t direction, int32_t index) const noexcept;
  // "%w: mediaType=%d, direction=%d, index=%d" (ErrBusNotFound) without such a bus.
  [[nodiscard]] Error SetBusActive(int32_t mediaType, int32_t direction, int32_t index, bool active);

  const std::vector<Info>& AudioBuses() const noexcept { return audioBuses_; }
  const std::vector<Info>& EventBuses() const noexcept { return eventBuses_; }

  // Audio-safe: the sum of the channel counts of the active audio buses of
  // each direction (counts below 1 add nothing; the sum saturates).
  int32_t GetActiveInputChannelCount() const noexcept;
  int32_t GetActiveOutputChannelCount() const noexcept;
  // Whether an auxiliary audio input exists, active or not.
  bool HasSidechain() const noexcept;

 private:
  std::vector<Info> audioBuses_;
  std::vector<Info> eventBuses_;
};

// Assembles and validates a configuration. Every bus it adds is active and
// active by default; adding records no errors, Validate tests the result.
class Builder {
 public:
  Builder& WithAudioInput(std::string name, int32_t channels);
  Builder& WithAudioOutput(std::string name, int32_t channels);
  Builder& WithStereoInput(std::string name) { return WithAudioInput(std::move(name), 2); }
  Builder& WithStereoOutput(std::string name) { return WithAudioOutput(std::move(name), 2); }
  // An auxiliary (TypeAux) audio input, a side chain. It is validated like
  // any audio bus and does not count as a main bus.
  Builder& WithSidechainInput(std::string name, int32_t channels);
  // Main event buses; `channels` is the number of MIDI channels they carry
  // (not validated). A main event output satisfies the main-output rule when
  // there is no main audio output.
  Builder& WithEventInput(std::string name, int32_t channels = 16);
  Builder& WithEventOutput(std::string name, int32_t channels = 16);

  // Recorded errors ("builder errors: %w"), then ErrNoMainOutputBus, then
  // each audio bus's channel count (1..MaxChannelsPerBus) in declaration order.
  [[nodiscard]] Error Validate() const;
  // The configuration (always present) and the result of Validate. Each
  // configuration built gets activation flags of its own.
  struct Built {
    std::shared_ptr<Configuration> Config;
    Error Err;
  };
  Built Build() const;
  // The configuration, or an unexpected fault carrying the validation error.
  std::shared_ptr<Configuration> MustBuild() const;

 private:
  std::vector<Info> audio_;
  std::vector<Info> event_;
  // Definition errors recorded while adding buses; they take precedence in
  // Validate. No adder records one today.
  std::vector<Error> errors_;

  friend struct builderTestPeer;  // lets the unit test record errors
};

Builder NewBuilder();

// "Stereo In" and "Stereo Out", two channels each, built and validated.
std::shared_ptr<Configuration> NewEffectStereo();
inline std::shared_ptr<Configuration> EffectStereo() { return NewEffectStereo(); }
// The same two buses assembled directly, without validation.
std::shared_ptr<Configuration> Stereo();

}  // namespace tessel::bus
