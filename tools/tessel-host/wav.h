#pragma once

// Audio files through libsndfile, read and written block by block as one
// float buffer per channel. Integer PCM files go through 32-bit integers
// scaled by 2^31, so that 8-, 16- and 24-bit samples pass through a
// plug-in that copies its input unchanged bit for bit.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tessel/core/result.h"

namespace tessel::host::cli {

class AudioReader {
 public:
  static Result<std::unique_ptr<AudioReader>> Open(const std::string& path);
  ~AudioReader();

  int Channels() const noexcept { return channels_; }
  int SampleRate() const noexcept { return rate_; }
  // The libsndfile format code (major type and subtype).
  int Format() const noexcept { return format_; }
  int64_t Frames() const noexcept { return frames_; }

  // Reads up to `frames` frames; channel c of the file goes to out[c] when
  // c < out.size() and out[c] is not null, other file channels are dropped.
  // Returns the frames read, 0 at the end.
  Result<int32_t> Read(std::span<float* const> out, int32_t frames);
  // Goes back to the first frame.
  Error Rewind();

 private:
  AudioReader() = default;
  std::string path_;
  void* file_ = nullptr;
  int channels_ = 0;
  int rate_ = 0;
  int format_ = 0;
  int64_t frames_ = 0;
  bool integer_ = false;
  std::vector<float> floats_;
  std::vector<int32_t> ints_;
};

class AudioWriter {
 public:
  // A new file with the given format, or 32-bit float WAV when libsndfile
  // cannot write that format with this channel count.
  static Result<std::unique_ptr<AudioWriter>> Create(const std::string& path, int sampleRate,
                                                     int channels, int format);
  ~AudioWriter();

  // Writes `frames` frames, channel c from in[c] (silence for a null one).
  Error Write(std::span<const float* const> in, int32_t frames);
  Error Close();

 private:
  AudioWriter() = default;
  std::string path_;
  void* file_ = nullptr;
  int channels_ = 0;
  bool integer_ = false;
  std::vector<float> floats_;
  std::vector<int32_t> ints_;
};

}  // namespace tessel::host::cli
