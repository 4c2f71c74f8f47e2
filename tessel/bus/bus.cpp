/*
 * Builds lists of audio and event buses and answers queries about them by media type, direction
 * and index. A Builder collects buses made by newInfo; Build copies them into a Configuration with
 * fresh activation flags and returns Validate's result beside it. Lookups pick a list by media
 * type, then findIndex turns an index counted per direction into a position in that list.
 * SetBusActive later switches a bus through its atomic flag, which copies of the same Info share.
 */
#include "tessel/bus/bus.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "tessel/core/fault.h"
#include "tessel/core/format.h"

namespace tessel::bus {

// The release store pairs with the acquire load in Active(), so a thread that sees the new state
// also sees what was written before it. Without a shared flag the plain member is written, which
// gives no such guarantee between threads.
void Info::setActive(bool b) noexcept {
  if (active) {
    active->store(b, std::memory_order_release);
  } else {
    IsActive = b;
  }
}

Info Info::snapshot() const {
  Info copy = *this;
  // setActive leaves IsActive alone when there is a flag, so the copied member may be stale: a bus
  // built active and switched off later still has true there until this line stores false.
  copy.IsActive = Active();
  return copy;
}

Info newInfo(int32_t mediaType, int32_t direction, int32_t channelCount, std::string name, int32_t busType,
             bool active) {
  Info info;
  info.MediaType = mediaType;
  info.Direction = direction;
  info.ChannelCount = channelCount;
  info.Name = std::move(name);
  info.BusType = busType;
  info.IsActive = active;
  info.defaultActive = active;
  info.active = std::make_shared<std::atomic<bool>>(active);
  return info;
}

namespace {

// The position in `buses` of the index-th bus of that direction (buses of
// the other direction take no positions), or -1.
ptrdiff_t findIndex(const std::vector<Info>& buses, int32_t direction, int32_t index) noexcept {
  if (index < 0) return -1;
  // Counts only buses of the wanted direction. With input, output, input and index 1 for inputs,
  // position 0 raises seen to 1, position 1 is skipped and position 2 is returned.
  int32_t seen = 0;
  for (size_t i = 0; i < buses.size(); ++i) {
    if (buses[i].Direction != direction) continue;
    if (seen == index) return static_cast<ptrdiff_t>(i);
    ++seen;
  }
  return -1;
}

// Sum of the channels of the active audio buses of one direction; counts
// below zero add nothing and the sum saturates instead of overflowing.
int32_t activeChannels(const std::vector<Info>& buses, int32_t direction) noexcept {
  // Summed in 64 bits because two buses of 2,000,000,000 channels make 4,000,000,000, more than
  // int32_t holds; the result is then capped at 2,147,483,647.
  int64_t sum = 0;
  for (const Info& b : buses) {
    if (b.Direction == direction && b.Active() && b.ChannelCount > 0) sum += b.ChannelCount;
  }
  return static_cast<int32_t>(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
}

// The list a media type selects; an unknown media type has none.
const std::vector<Info>* busList(const Configuration& c, int32_t mediaType) noexcept {
  switch (mediaType) {
    case MediaTypeAudio:
      return &c.AudioBuses();
    case MediaTypeEvent:
      return &c.EventBuses();
    default:
      return nullptr;
  }
}

}  // namespace

Configuration::Configuration(std::vector<Info> audioBuses, std::vector<Info> eventBuses)
    : audioBuses_(std::move(audioBuses)), eventBuses_(std::move(eventBuses)) {}

// Inactive buses count too, and an unknown media type gives 0. Valid indexes for FindBus run from
// 0 to this count minus 1.
int32_t Configuration::GetBusCount(int32_t mediaType, int32_t direction) const noexcept {
  const std::vector<Info>* buses = busList(*this, mediaType);
  if (!buses) return 0;
  int32_t n = 0;
  for (const Info& b : *buses) {
    if (b.Direction == direction) ++n;
  }
  return n;
}

// The pointer refers into this configuration's own vector, so it must not outlive the
// configuration.
const Info* Configuration::FindBus(int32_t mediaType, int32_t direction, int32_t index) const noexcept {
  const std::vector<Info>* buses = busList(*this, mediaType);
  if (!buses) return nullptr;
  ptrdiff_t i = findIndex(*buses, direction, index);
  return i < 0 ? nullptr : &(*buses)[static_cast<size_t>(i)];
}

// Copies the whole bus, name included, which may allocate; FindBus gives the same bus without that
// cost.
std::optional<Info> Configuration::GetBusInfo(int32_t mediaType, int32_t direction, int32_t index) const {
  const Info* bus = FindBus(mediaType, direction, index);
  if (!bus) return std::nullopt;
  return bus->snapshot();
}

Error Configuration::SetBusActive(int32_t mediaType, int32_t direction, int32_t index, bool active) {
  // Chosen here rather than through busList, which hands out const lists only.
  std::vector<Info>* buses = mediaType == MediaTypeAudio   ? &audioBuses_
                             : mediaType == MediaTypeEvent ? &eventBuses_
                                                           : nullptr;
  ptrdiff_t i = buses ? findIndex(*buses, direction, index) : -1;
  if (i < 0) {
    // An unknown media type and an index out of range end in the same error, and no flag has
    // changed by then.
    return Errorf("%w: mediaType=%d, direction=%d, index=%d", Error(ErrBusNotFound), mediaType, direction, index);
  }
  (*buses)[static_cast<size_t>(i)].setActive(active);
  return {};
}

int32_t Configuration::GetActiveInputChannelCount() const noexcept {
  return activeChannels(audioBuses_, DirectionInput);
}

int32_t Configuration::GetActiveOutputChannelCount() const noexcept {
  return activeChannels(audioBuses_, DirectionOutput);
}

bool Configuration::HasSidechain() const noexcept {
  return std::any_of(audioBuses_.begin(), audioBuses_.end(),
                     [](const Info& b) { return b.Direction == DirectionInput && b.BusType == TypeAux; });
}

Builder& Builder::WithAudioInput(std::string name, int32_t channels) {
  audio_.push_back(newInfo(MediaTypeAudio, DirectionInput, channels, std::move(name), TypeMain, true));
  return *this;
}

Builder& Builder::WithAudioOutput(std::string name, int32_t channels) {
  audio_.push_back(newInfo(MediaTypeAudio, DirectionOutput, channels, std::move(name), TypeMain, true));
  return *this;
}

// TypeAux is what HasSidechain looks for. The channels still count as input: a stereo input plus a
// stereo side chain, both active, make GetActiveInputChannelCount return 4.
Builder& Builder::WithSidechainInput(std::string name, int32_t channels) {
  audio_.push_back(newInfo(MediaTypeAudio, DirectionInput, channels, std::move(name), TypeAux, true));
  return *this;
}

Builder& Builder::WithEventInput(std::string name, int32_t channels) {
  event_.push_back(newInfo(MediaTypeEvent, DirectionInput, channels, std::move(name), TypeMain, true));
  return *this;
}

Builder& Builder::WithEventOutput(std::string name, int32_t channels) {
  event_.push_back(newInfo(MediaTypeEvent, DirectionOutput, channels, std::move(name), TypeMain, true));
  return *this;
}

// Stops at the first failure, so a builder with several problems reports only one of them.
Error Builder::Validate() const {
  if (!errors_.empty()) return Errorf("builder errors: %w", Error::Join(errors_));

  auto isMainOutput = [](const Info& b) { return b.Direction == DirectionOutput && b.BusType == TypeMain; };
  // One main output of either kind is enough: a lone event output passes, while a builder with
  // only inputs fails, as does an empty one.
  if (std::none_of(audio_.begin(), audio_.end(), isMainOutput) &&
      std::none_of(event_.begin(), event_.end(), isMainOutput)) {
    return ErrNoMainOutputBus;
  }

  // Only audio buses are checked. A count of 0 fails the first test and 33 the second; 1 and 32
  // both pass.
  for (const Info& b : audio_) {
    if (b.ChannelCount <= 0) {
      return Errorf("%w %d for bus %q", Error(ErrInvalidChannelCount), b.ChannelCount, b.Name);
    }
    if (b.ChannelCount > MaxChannelsPerBus) {
      return Errorf("%w: %d exceeds %d for bus %q", Error(ErrChannelCountTooHigh), b.ChannelCount,
                    MaxChannelsPerBus, b.Name);
    }
  }
  return {};
}

// Validation failure does not prevent building, so callers must look at Err before relying on
// Config. The builder is left unchanged and can build again.
Builder::Built Builder::Build() const {
  // Each configuration gets activation flags of its own: two configurations
  // built from one builder must not switch each other's buses.
  auto withOwnFlags = [](std::vector<Info> buses) {
    for (Info& b : buses) {
      // Copying an Info copies only the pointer to its flag, so the by-value list still refers to
      // the builder's flags until each is replaced. The new flag starts from the default.
      if (b.active) b.active = std::make_shared<std::atomic<bool>>(b.defaultActive);
    }
    return buses;
  };
  return Built{std::make_shared<Configuration>(withOwnFlags(audio_), withOwnFlags(event_)), Validate()};
}

// A validation error goes to Panic instead of back to the caller; code that wants to handle it
// calls Build.
std::shared_ptr<Configuration> Builder::MustBuild() const {
  Built b = Build();
  if (b.Err) Panic(std::move(b.Err));
  return std::move(b.Config);
}

Builder NewBuilder() { return Builder(); }

// Passes validation by construction: it has a main audio output, and both buses have 2 channels,
// within 1 to 32.
std::shared_ptr<Configuration> NewEffectStereo() {
  return NewBuilder().WithStereoInput("Stereo In").WithStereoOutput("Stereo Out").MustBuild();
}

// Each call makes new flags through newInfo, so two results switch their buses independently, as
// with Build.
std::shared_ptr<Configuration> Stereo() {
  std::vector<Info> audio;
  audio.push_back(newInfo(MediaTypeAudio, DirectionInput, 2, "Stereo In", TypeMain, true));
  audio.push_back(newInfo(MediaTypeAudio, DirectionOutput, 2, "Stereo Out", TypeMain, true));
  return std::make_shared<Configuration>(std::move(audio), std::vector<Info>{});
}

}  // namespace tessel::bus
