#pragma once

// Text display and entry in the units most parameters use (decibels with a
// silent bottom, percent, left/right balance, on/off), and builders for
// switch and bypass parameters.
//
// Each text form is a formatter and a parser for Builder::Formatter (or
// Parameter::SetFormatter), both in the parameter's plain units. The
// parsers take what a user types into a host's parameter field: blanks
// around the text and between a number and its unit are allowed, unit
// words match in any case, and a number outside the range is clamped when
// the value is normalised, as with the default number entry. Anything else
// is refused with ErrInvalidNumber ("invalid number \"...\""), and so are
// numbers that are not finite where a form gives them no meaning.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "tessel/core/result.h"
#include "tessel/param/builder.h"
#include "tessel/param/parameter.h"

namespace tessel::param {

// Reads the whole text as a decimal number: the reader ParseValue uses for a
// parameter without a parser (an optional sign, digits with an optional
// point and exponent, inf, infinity and nan in any case; no blanks).
Result<double> ParseNumber(std::string_view text);

// A display and entry pair for one parameter.
struct TextForm {
  FormatFunc Format;
  ParseFunc Parse;
};

// Decibels, "-6.0 dB" with `decimals` digits after the point (clamped to
// 0..9). A plain value at or below `silence` is silence and shows
// "-inf dB"; a value that rounds to zero shows "0.0 dB", never "-0.0 dB".
// Entry: a number with or without "dB" ("-6", "-6 dB", "-6dB"), or "-inf"
// with or without it, which gives `silence` (the bottom of the range once
// normalised, also without a floor). "inf" and "nan" are refused.
TextForm DecibelText(int decimals = 1, double silence = -HUGE_VAL);

// Percent, "100 %" with `decimals` digits (0..9), never "-0 %". Entry: a
// finite number with or without "%" ("50", "50 %", "50%").
TextForm PercentText(int decimals = 0);

// Left/right balance on a plain range of -100 (left) to 100 (right), shown
// in whole units rounded half away from zero: "C" for what rounds to 0,
// "L40" and "R25" for the rest (so 0.4 shows "C", 0.5 "R1"). Entry: "C",
// "L" or "R" followed by a number of 0 or more ("L40", "r 25", "L12.5"), or
// a finite signed number (negative is left).
TextForm BalanceText();

// A switch: `on` for plain values of 0.5 or more, else `off`. Entry: either
// word in any case, or a finite number.
TextForm SwitchText(std::string on = "On", std::string off = "Off");

// A switch parameter: range 0..1 in one step, off unless `on`, shown and
// entered as "On" and "Off".
Builder Switch(uint32_t id, std::string name, bool on = false);

// The host's bypass switch: a switch named `name`, off, with IsBypass. A
// host shows it as its own bypass control and sets it like any parameter;
// the processor passes its input through while it is on.
Builder Bypass(uint32_t id, std::string name = "Bypass");

}  // namespace tessel::param
