/*
 * Reads and writes audio files through libsndfile, converting between its interleaved frames and
 * one float buffer per channel. Integer PCM goes through 32-bit integers and other formats through
 * floats; the choice is made when the file is opened and kept in integer_. Reader and writer each
 * own their handle and reuse a scratch vector from call to call.
 */
#include "tools/tessel-host/wav.h"

#include <sndfile.h>

#include <cmath>

#include "tessel/core/format.h"

namespace tessel::host::cli {

namespace {

// libsndfile scales integer samples to the full 32-bit range: a 16-bit 16384 arrives as
// 1073741824, and dividing by 2^31 gives 0.5.
constexpr double kIntScale = 2147483648.0;  // 2^31

// PCM subtypes whose samples fit a float exactly after scaling.
bool isIntegerPCM(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
      return true;
    default:
      return false;
  }
}

SNDFILE* sf(void* f) { return static_cast<SNDFILE*>(f); }

// Clamps before the cast, which is undefined for NaN and out-of-range values. 1.0 scales to
// 2147483648, one too many, and becomes 2147483647; -1.0 fits exactly.
int32_t toInt(float x) {
  double v = std::isnan(x) ? 0.0 : std::round(static_cast<double>(x) * kIntScale);
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(v);
}

}  // namespace

Result<std::unique_ptr<AudioReader>> AudioReader::Open(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return Unexpected(Errorf("%s: %s", path, sf_strerror(nullptr)));
  std::unique_ptr<AudioReader> r(new AudioReader());
  r->path_ = path;
  // The reader owns the handle from here on, so the error returns below close it through the
  // destructor.
  r->file_ = f;
  r->channels_ = info.channels;
  r->rate_ = info.samplerate;
  r->format_ = info.format;
  r->frames_ = info.frames;
  r->integer_ = isIntegerPCM(info.format);
  if (info.channels <= 0 || info.samplerate <= 0) {
    return Unexpected(Errorf("%s: no channels or no sample rate", path));
  }
  if (info.channels > 1024) return Unexpected(Errorf("%s: %d channels", path, info.channels));
  return r;
}

AudioReader::~AudioReader() {
  if (file_) sf_close(sf(file_));
}

// Returns the frames read, which may be fewer than asked for, and 0 at the end of the file.
// Buffers are written only that far, so the caller must deal with the tail. A null entry in out
// discards its channel.
Result<int32_t> AudioReader::Read(std::span<float* const> out, int32_t frames) {
  if (frames <= 0) return 0;
  size_t n = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
  sf_count_t got = 0;
  if (integer_) {
    ints_.resize(n);
    got = sf_readf_int(sf(file_), ints_.data(), frames);
  } else {
    floats_.resize(n);
    got = sf_readf_float(sf(file_), floats_.data(), frames);
  }
  // Zero frames can mean the end or a failure; sf_error tells them apart.
  if (got < 0 || (got == 0 && sf_error(sf(file_)) != SF_ERR_NO_ERROR)) {
    return Unexpected(Errorf("%s: %s", path_, sf_strerror(sf(file_))));
  }
  size_t ch = static_cast<size_t>(channels_);
  for (size_t c = 0; c < out.size() && c < ch; ++c) {
    float* dst = out[c];
    if (dst == nullptr) continue;
    for (sf_count_t i = 0; i < got; ++i) {
      // In a stereo file, frame 3 of channel 1 is at 3 * 2 + 1 = 7.
      size_t k = static_cast<size_t>(i) * ch + c;
      dst[i] = integer_ ? static_cast<float>(ints_[k] / kIntScale) : floats_[k];
    }
  }
  return static_cast<int32_t>(got);
}

Error AudioReader::Rewind() {
  // sf_seek returns the new position, so 0 is success and -1 a failure.
  if (sf_seek(sf(file_), 0, SEEK_SET) != 0) return Errorf("%s: %s", path_, sf_strerror(sf(file_)));
  return {};
}

Result<std::unique_ptr<AudioWriter>> AudioWriter::Create(const std::string& path, int sampleRate,
                                                         int channels, int format) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = format;
  // An input format that libsndfile cannot write with these settings falls back to float WAV.
  // integer_ is then taken from info.format, not from the format asked for.
  if (!sf_format_check(&info)) info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) return Unexpected(Errorf("%s: %s", path, sf_strerror(nullptr)));
  std::unique_ptr<AudioWriter> w(new AudioWriter());
  w->path_ = path;
  w->file_ = f;
  w->channels_ = channels;
  w->integer_ = isIntegerPCM(info.format);
  return w;
}

AudioWriter::~AudioWriter() { (void)Close(); }

Error AudioWriter::Write(std::span<const float* const> in, int32_t frames) {
  if (frames <= 0) return {};
  size_t ch = static_cast<size_t>(channels_);
  size_t n = static_cast<size_t>(frames) * ch;
  sf_count_t put = 0;
  if (integer_) {
    // Zeroed on each call, so channels that are null or absent from in are written as silence.
    ints_.assign(n, 0);
    for (size_t c = 0; c < ch && c < in.size(); ++c) {
      if (in[c] == nullptr) continue;
      for (int32_t i = 0; i < frames; ++i) ints_[static_cast<size_t>(i) * ch + c] = toInt(in[c][i]);
    }
    put = sf_writef_int(sf(file_), ints_.data(), frames);
  } else {
    floats_.assign(n, 0.0f);
    for (size_t c = 0; c < ch && c < in.size(); ++c) {
      if (in[c] == nullptr) continue;
      for (int32_t i = 0; i < frames; ++i) floats_[static_cast<size_t>(i) * ch + c] = in[c][i];
    }
    put = sf_writef_float(sf(file_), floats_.data(), frames);
  }
  if (put != frames) return Errorf("%s: %s", path_, sf_strerror(sf(file_)));
  return {};
}

// The handle is cleared even when closing fails, because sf_close has already freed it; a second
// call, such as the destructor's, then does nothing. For the same reason the message comes from
// sf_strerror(nullptr).
Error AudioWriter::Close() {
  if (file_ == nullptr) return {};
  int r = sf_close(sf(file_));
  file_ = nullptr;
  if (r != 0) return Errorf("%s: %s", path_, sf_strerror(nullptr));
  return {};
}

}  // namespace tessel::host::cli
