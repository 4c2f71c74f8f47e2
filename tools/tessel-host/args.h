#pragma once

// Command-line parsing for tessel-host: positional arguments and options
// with values ("--block 512" or "--block=512"), and the typed values the
// commands take.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/core/result.h"
#include "tessel/vst3/abi.h"

namespace tessel::host::cli {

struct Option {
  std::string name;  // without the leading "--"
  std::string value;
};

struct Args {
  std::vector<std::string> positional;
  std::vector<Option> options;  // in command-line order

  // The values given for an option, in order.
  std::vector<std::string> All(std::string_view name) const;
  // The last value given for an option, or null when it is absent.
  const std::string* Last(std::string_view name) const;
};

// Splits the arguments after the command. Every option takes a value and
// must be one of `known`; anything else is an error.
Result<Args> Parse(std::span<const std::string> args,
                   std::initializer_list<std::string_view> known);

// An integer in decimal within [min, max]; `what` names it in the message.
Result<int64_t> ParseInt(std::string_view what, std::string_view text, int64_t min, int64_t max);
// A finite decimal number within [min, max].
Result<double> ParseNumber(std::string_view what, std::string_view text, double min, double max);

// --set ID=VALUE: a normalised value in [0, 1].
struct ParamSet {
  vst3::ParamID id = 0;
  double value = 0;
};
Result<ParamSet> ParseSet(std::string_view text);

// --automate ID@SECONDS=VALUE: a normalised value at a time in seconds.
struct ParamAutomation {
  vst3::ParamID id = 0;
  double seconds = 0;
  double value = 0;
};
Result<ParamAutomation> ParseAutomation(std::string_view text);

// --click X,Y: a point in editor pixels, each coordinate 0 to 32767.
struct Point {
  int32_t x = 0;
  int32_t y = 0;
};
Result<Point> ParseClick(std::string_view text);
// The same for another option, named in the messages ("--double-click").
Result<Point> ParsePoint(std::string_view option, std::string_view text);

// --drag X,Y:DX,DY[:shift]: a press at X,Y, a move by DX,DY (each -32767
// to 32767) and the release there, with Shift held throughout when asked.
struct Drag {
  Point at;
  Point by;
  bool shift = false;
};
Result<Drag> ParseDrag(std::string_view text);

// --wheel X,Y:N: N wheel steps at X,Y, up for N > 0, down for N < 0
// (-100 to 100, not 0).
struct Wheel {
  Point at;
  int32_t steps = 0;
};
Result<Wheel> ParseWheel(std::string_view text);

// --key NAME[:shift]: a key by name (Up, Down, Left, Right, Tab, Space,
// Return, Escape, BackSpace, Delete, Home, End, PageUp, PageDown, a letter
// or a digit; an upper-case letter is typed with Shift), as X types it
// (its keysym) and as a VST 3 host passes it to onKeyDown (a character and
// a virtual key code).
struct KeyName {
  std::string name;
  uint32_t keysym = 0;
  char16_t character = 0;
  int16_t code = 0;
  bool shift = false;
};
Result<KeyName> ParseKey(std::string_view text);

// --size WxH: an editor size in pixels, each side 1 to 16384.
struct Size {
  int32_t width = 0;
  int32_t height = 0;
};
Result<Size> ParseSize(std::string_view text);

}  // namespace tessel::host::cli
