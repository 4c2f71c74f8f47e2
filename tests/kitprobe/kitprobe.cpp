// Tessel Kit Probe: a plug-in whose editor is one control on the editor
// kit, for the black-box tests of tessel-host's editor gestures. The
// control (the bar at the panel's left) drags "Gain" up and down, Shift for
// fine; a double click sets it to 0.5; the wheel and, once a click has
// given it the keyboard, Up and Down step it by 0.01. The panel is
// resizable from 200 × 100 to 800 × 400 at 2:1 and zooms with the window.
// The processor multiplies its stereo input by the gain.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "tessel/bus/bus.h"
#include "tessel/core/fault.h"
#include "tessel/param/builder.h"
#include "tessel/plugin/base_processor.h"
#include "tessel/runtime/product.h"
#include "tessel/ui/editorkit/kit.h"

namespace {

using namespace tessel;
using editorkit::Kit;

constexpr uint32_t kGain = 0;
// The control, in logical units.
constexpr image::Rect kBar{20, 10, 60, 90};
constexpr image::Color kPanel{210, 214, 220, 255};

// Two decimals, so 0.5 reads "0.50"; snprintf cuts a longer text to fit the buffer.
std::string gainText(double plain) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", plain);
  return buf;
}

// Input events change the parameter through drag_, and follow() then reads the result back into
// shown_, which Paint draws. The panel thus shows what the parameter holds, not what the pointer
// asked for.
class panel final : public editorkit::Content, public editorkit::Attacher, public editorkit::Ticker {
 public:
  bool Event(Kit& kit, const native::Event& e) override {
    // The window is held from Attached to Detached; outside that span events are refused.
    if (!window_) return false;
    // The casts drop fractions, so a pointer at 20.7 is tested as 20.
    const bool inBar = kBar.Contains(static_cast<int32_t>(e.X), static_cast<int32_t>(e.Y));
    switch (e.Kind) {
      case native::EventPointerDown:
        if (e.Button != native::ButtonLeft || !inBar) return false;
        // Set before the double-click branch, so either kind of press on the bar enables the arrow
        // keys.
        focused_ = true;
        window_->Focus();
        // Returns before BeginDrag, so moving after a double click does not drag the gain away
        // from 0.5.
        if (e.Clicks == 2) {
          (void)drag_.Write(kGain, 0.5);
          follow(kit);
          return true;
        }
        return !kit.BeginDrag(drag_, kGain, e);
      case native::EventPointerMove:
        // Hover input is requested below, so moves also arrive with no drag under way; those are
        // left unhandled.
        if (!drag_.Active()) return false;
        drag_.Move(e);
        follow(kit);
        return true;
      case native::EventPointerUp:
        if (!drag_.Active()) return false;
        kit.EndDrag(drag_);
        return true;
      case native::EventWheel:
        // The wheel needs the pointer over the bar but not the keyboard focus. A WheelY of 3 steps
        // the gain by 0.03.
        if (!inBar || e.WheelY == 0) return false;
        (void)drag_.Step(kGain, 0.01 * e.WheelY);
        follow(kit);
        return true;
      case native::EventKeyDown:
        if (!focused_ || (e.Key != native::KeyUp && e.Key != native::KeyDown)) return false;
        (void)drag_.Step(kGain, e.Key == native::KeyUp ? 0.01 : -0.01);
        follow(kit);
        return true;
      case native::EventKeyUp:
        // Claims the release of the same keys whose presses are claimed above, so a press and its
        // release get the same answer.
        return focused_ && (e.Key == native::KeyUp || e.Key == native::KeyDown);
      case native::EventFocusOut:
        focused_ = false;
        return false;
      default:
        return false;
    }
  }
  plugin::EditorSize LogicalSize() override { return {200, 100}; }
  void Paint(editorkit::Frame& f) override {
    image::Fill(f.RGBA, f.RGBA.Bounds(), kPanel);
    const image::Rect bar = scaled(f, kBar);
    image::Fill(f.RGBA, bar, image::Color{40, 44, 52, 255});
    // The fill grows upwards from the bottom edge: unscaled, the bar runs from 10 to 90, so a gain
    // of 0.5 gives 90 - 40 = 50. At 0 the top meets the bottom and the fill is empty.
    const int32_t top = bar.MaxY - static_cast<int32_t>((bar.MaxY - bar.MinY) * shown_);
    image::Fill(f.RGBA, {bar.MinX, top, bar.MaxX, bar.MaxY}, image::Color{90, 170, 250, 255});
  }
  // Sets up the drag before any event can use it, as Event refuses while window_ is null. Fine is
  // an eighth of Range. Focus starts cleared, so the arrow keys need a new click after each
  // attach.
  void Attached(Kit& kit) override {
    window_ = kit.Window();
    drag_.Params = kit.Parameters();
    drag_.Range = 1.0 / 256;
    drag_.Fine = 1.0 / 2048;
    kit.Track(drag_);
    focused_ = false;
    follow(kit);
  }
  // Drops the window reference and ends a drag that is still under way, since no pointer release
  // will be handled after this.
  void Detached(Kit&) override {
    window_ = nullptr;
    drag_.End();
  }
  // Picks up changes that did not come from this panel, such as the host's automation.
  void Tick(Kit& kit) override { follow(kit); }

 private:
  // Scales each edge by its own axis and truncates: at 1.5 on both axes kBar becomes 30, 15, 90,
  // 135.
  static image::Rect scaled(const editorkit::Frame& f, image::Rect r) {
    auto x = [&](int32_t v) { return static_cast<int32_t>(v * f.ScaleX); };
    auto y = [&](int32_t v) { return static_cast<int32_t>(v * f.ScaleY); };
    return {x(r.MinX), y(r.MinY), x(r.MaxX), y(r.MaxY)};
  }
  // The bar shows the parameter as it is.
  void follow(Kit& kit) {
    const auto v = kit.Parameters()->Normalized(kGain);
    // Repaints on a change alone, so ticks with a steady gain cost no drawing. If the parameter is
    // not found, the last value stays.
    if (v.Found && v.Normalized != shown_) {
      shown_ = v.Normalized;
      kit.Invalidate();
    }
  }

  std::shared_ptr<native::Window> window_;
  editorkit::ParamDrag drag_;
  // Outside the normalized range 0 to 1, so the first value found differs and triggers a paint.
  double shown_ = -1;
  bool focused_ = false;
};

// Keeps its own pointer to the gain parameter, which is also in the parameter set, so the audio
// path reads it without a lookup.
class processor final : public plugin::BaseProcessor, public plugin::EditorProvider {
 public:
  processor() : BaseProcessor(bus::NewEffectStereo()) {
    gain_ = param::New(kGain, "Gain").Range(0, 1).Default(0.5).Formatter(gainText, nullptr).Build();
    Must(GetParameters()->Add({gain_}));
  }
  void ProcessAudio(process::Context& ctx) override {
    const size_t n = static_cast<size_t>(ctx.NumSamples());
    // Read once, so the whole block has one gain. The range is 0 to 1, which makes the normalized
    // value the factor itself.
    const float g = static_cast<float>(gain_->GetNormalized());
    for (size_t c = 0; c < ctx.Output.size(); ++c) {
      const process::Channel out = ctx.Output[c];
      // Stays within the output buffer even if it is shorter than the block.
      const size_t len = std::min(n, out.size());
      // An output channel with no matching input gets an empty one, and the loop writes silence
      // for each sample the input lacks, leaving no stale output.
      const process::Channel in = c < ctx.Input.size() ? ctx.Input[c] : process::Channel{};
      for (size_t i = 0; i < len; ++i) out[i] = i < in.size() ? in[i] * g : 0.0f;
    }
  }
  // Each editor gets a panel of its own, so focus and drag state are not shared between views. The
  // smallest size allowed equals the panel's LogicalSize.
  std::unique_ptr<plugin::EditorView> CreateEditor(plugin::EditorContext ctx) override {
    editorkit::Options o;
    o.Title = "Tessel Kit Probe";
    o.Input = native::InputHover | native::InputKeyboard;
    o.Scalable = true;
    o.Constrain = editorkit::AspectRange({200, 100}, {800, 400});
    return editorkit::New(std::move(ctx), std::make_shared<panel>(), std::move(o));
  }

 private:
  std::shared_ptr<param::Parameter> gain_;
};

class probePlugin final : public plugin::Plugin {
 public:
  plugin::Info GetInfo() override {
    return {.ID = "com.quorlan.tessel.kitprobe", .Name = "Tessel Kit Probe", .Version = "1.0.0", .Vendor = "Quorlan",
            .Category = "Fx"};
  }
  std::unique_ptr<plugin::Processor> CreateProcessor() override { return std::make_unique<processor>(); }
};

// The constant exists for its initializer, which runs while the module is being loaded and
// registers the product then.
const bool registered = [] {
  runtime::Product product;
  product.Name = "Tessel Kit Probe";
  product.Factory = {"Quorlan", "", ""};
  product.Classes = {std::make_shared<probePlugin>()};
  runtime::RegisterAtLoad(product);
  return true;
}();

}  // namespace
