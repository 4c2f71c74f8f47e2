/*
 * Declares the parameters with their ranges, defaults and text forms; the processor registers the
 * objects and smooths their values, and the editor reaches them by identifier.
 */
#include "plugins/utility/orvento/parameters.h"

#include "tessel/param/builder.h"
#include "tessel/param/units.h"

namespace orvento {

using namespace tessel::param;

namespace {

std::shared_ptr<Parameter> continuous(uint32_t id, const char* name, double min, double max, double def,
                                      const TextForm& text) {
  return New(id, name).Range(min, max).Default(def).Formatter(text.Format, text.Parse).Build();
}

}  // namespace

parameters newParameters() {
  return {
      .gain = continuous(kGain, "Gain", kGainMin, kGainMax, 0, DecibelText(1, kGainMin)),
      .width = continuous(kWidth, "Width", 0, 200, 100, PercentText()),
      .balance = continuous(kBalance, "Balance", -100, 100, 0, BalanceText()),
      .invertL = Switch(kInvertL, "Invert L").Build(),
      .invertR = Switch(kInvertR, "Invert R").Build(),
      .swap = Switch(kSwap, "Swap").Build(),
      .mono = Switch(kMono, "Mono").Build(),
      .bypass = Bypass(kBypass).Build(),
  };
}

}  // namespace orvento
