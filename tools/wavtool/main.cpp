// wavtool: the demo's test signals and measurements.
//   wavtool tone OUT.wav [--seconds S] [--rate HZ]
//       a stereo float WAV: 440 Hz at amplitude 0.5 left, 660 Hz at 0.25 right
//   wavtool rms FILE [--parts N]
//       the RMS of every channel in each of N equal parts of the file
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Returns 1 so a caller can report and pass on the exit status in one statement; main keeps 2 for
// bad usage.
int fail(const std::string& msg) {
  std::fprintf(stderr, "wavtool: %s\n", msg.c_str());
  return 1;
}

// The first match wins when an option is repeated. A name that comes last has no value and leaves
// the fallback, and atof turns text that is not a number into 0.
double option(int argc, char** argv, const char* name, double fallback) {
  for (int i = 0; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::atof(argv[i + 1]);
  }
  return fallback;
}

int tone(const char* path, double seconds, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path, SFM_WRITE, &info);
  if (!f) return fail(std::string("cannot write ") + path + ": " + sf_strerror(nullptr));
  // The cast drops a partial frame: 0.00001 s at 48000 Hz is 0.48, so 0 frames.
  const auto frames = static_cast<sf_count_t>(seconds * rate);
  std::vector<float> buf(static_cast<size_t>(frames) * 2);
  for (sf_count_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / rate;
    // Samples are interleaved: frame i has left at 2i and right at 2i + 1.
    buf[size_t(i) * 2] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * t));
    buf[size_t(i) * 2 + 1] = static_cast<float>(0.25 * std::sin(2 * M_PI * 660 * t));
  }
  sf_count_t written = sf_writef_float(f, buf.data(), frames);
  sf_close(f);
  return written == frames ? 0 : fail("short write");
}

int rms(const char* path, int parts) {
  // libsndfile wants the format zeroed before opening for reading, then fills in the rest.
  SF_INFO info{};
  SNDFILE* f = sf_open(path, SFM_READ, &info);
  if (!f) return fail(std::string("cannot read ") + path + ": " + sf_strerror(nullptr));
  std::vector<float> buf(static_cast<size_t>(info.frames) * size_t(info.channels));
  // Counts frames, not samples; the parts below divide what was really read, not the header's
  // count.
  sf_count_t got = sf_readf_float(f, buf.data(), info.frames);
  sf_close(f);
  if (parts < 1) parts = 1;
  std::printf("%s: %d channels, %lld frames at %d Hz\n", path, info.channels, static_cast<long long>(got),
              info.samplerate);
  for (int p = 0; p < parts; ++p) {
    // Multiplying before dividing makes each part end where the next starts, so no frame is lost
    // or counted twice: 10 frames in 3 parts give 0-3, 3-6 and 6-10.
    sf_count_t from = got * p / parts, to = got * (p + 1) / parts;
    std::printf("  part %d (%.2f s to %.2f s):", p + 1, double(from) / info.samplerate, double(to) / info.samplerate);
    for (int c = 0; c < info.channels; ++c) {
      double sum = 0;
      for (sf_count_t i = from; i < to; ++i) {
        double s = buf[size_t(i) * size_t(info.channels) + size_t(c)];
        sum += s * s;
      }
      // With more parts than frames some are empty, and print 0 instead of dividing by zero.
      std::printf("  channel %d RMS %.4f", c, to > from ? std::sqrt(sum / double(to - from)) : 0.0);
    }
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "tone") == 0) {
    return tone(argv[2], option(argc, argv, "--seconds", 2), int(option(argc, argv, "--rate", 48000)));
  }
  if (argc >= 3 && std::strcmp(argv[1], "rms") == 0) return rms(argv[2], int(option(argc, argv, "--parts", 1)));
  std::fprintf(stderr, "usage: wavtool tone OUT.wav [--seconds S] [--rate HZ]\n       wavtool rms FILE [--parts N]\n");
  return 2;
}
