// A module that draws: a stereo pass-through whose processor publishes its
// output levels through a feed, and whose editor paints the drawing tests'
// scene with the compiled-in fonts, the knobs and meters following the
// levels it reads on each tick. The dependency test checks what such a
// bundle needs at run time; the window test compares its screenshot with
// the scene drawn in the test.
#include <algorithm>
#include <cstring>
#include <memory>

#include "tessel/bus/bus.h"
#include "tessel/feed/levels.h"
#include "tessel/plugin/base_processor.h"
#include "tessel/runtime/product.h"
#include "tessel/ui/draw/canvas.h"
#include "tessel/ui/editorkit/kit.h"
#include "tests/support/draw_scene.h"

namespace {

using namespace tessel;

class content final : public editorkit::Content, public editorkit::Ticker {
 public:
  explicit content(feed::LevelsReader levels) : levels_(std::move(levels)) {
    // A font that does not load leaves the text out, nothing else.
    if (auto f = draw::Font::Builtin()) fonts_.Regular = *f;
    if (auto f = draw::Font::Builtin(draw::Weight::Bold)) fonts_.Bold = *f;
  }

  bool Event(editorkit::Kit&, const native::Event&) override { return false; }
  plugin::EditorSize LogicalSize() override { return {testing::drawSceneWidth, testing::drawSceneHeight}; }
  void Paint(editorkit::Frame& frame) override {
    draw::Canvas c(frame);
    testing::PaintDrawScene(c, fonts_, level_);
  }
  void Tick(editorkit::Kit& kit) override {
    const feed::LevelsReading got = levels_.Read();
    if (got.Blocks == 0) return;
    double peak = 0;
    for (const feed::Level& l : got.Channels) peak = std::max(peak, l.Peak);
    peak = std::min(peak, 1.0);
    if (peak != level_) {
      level_ = peak;
      kit.Invalidate();
    }
  }

 private:
  feed::LevelsReader levels_;
  testing::DrawSceneFonts fonts_;
  double level_ = 0;
};

class processor final : public plugin::BaseProcessor, public plugin::EditorProvider {
 public:
  processor() : BaseProcessor(bus::NewEffectStereo()) {}

  void ProcessAudio(process::Context& ctx) override {
    const size_t n = static_cast<size_t>(ctx.NumSamples());
    const size_t chans = std::min(ctx.Input.size(), ctx.Output.size());
    for (size_t c = 0; c < chans; ++c) {
      const size_t len = std::min({n, ctx.Input[c].size(), ctx.Output[c].size()});
      if (ctx.Input[c].data() != ctx.Output[c].data()) {
        std::memmove(ctx.Output[c].data(), ctx.Input[c].data(), len * sizeof(float));
      }
    }
    levels_.Publish(ctx.Output, n);
  }

  std::unique_ptr<plugin::EditorView> CreateEditor(plugin::EditorContext context) override {
    editorkit::Options o;
    o.Title = "TesselDrawProbe";
    o.Scalable = true;
    return editorkit::New(std::move(context), std::make_shared<content>(levels_.NewReader()), std::move(o));
  }

 private:
  feed::Levels levels_{2};
};

class probePlugin final : public plugin::Plugin {
 public:
  plugin::Info GetInfo() override {
    return {.ID = "com.tessel.drawprobe", .Name = "TesselDrawProbe", .Version = "1.0.0", .Vendor = "Tessel",
            .Category = "Fx|Analyzer"};
  }
  std::unique_ptr<plugin::Processor> CreateProcessor() override { return std::make_unique<processor>(); }
};

const bool registered = [] {
  runtime::Product product;
  product.Name = "TesselDrawProbe";
  product.Factory = {"Tessel", "", ""};
  product.Classes = {std::make_shared<probePlugin>()};
  runtime::RegisterAtLoad(product);
  return true;
}();

}  // namespace
