// Concurrency stress for ThreadSanitizer: an audio thread processes Orvento
// while a user-interface thread runs its editor over the kit's fake window:
// the meters read the two level feeds on every tick and paint, the knobs
// follow the parameters the audio thread reads, wheel steps edit them, and
// the view is removed and attached again (the meters' readers pausing and
// resuming), and made anew, while blocks keep coming.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "plugins/utility/orvento/editor.h"
#include "plugins/utility/orvento/editor_testing.h"
#include "plugins/utility/orvento/processor.h"
#include "tessel/ui/controls/meter.h"
#include "tessel/ui/editorkit/testing.h"

namespace orvento {
namespace {

using Clock = std::chrono::steady_clock;

// The largest meter level a panel's meters show (dBFS).
double loudest(tessel::controls::Panel& panel) {
  double top = -1000;
  for (const auto& c : panel.Controls()) {
    if (auto* m = dynamic_cast<tessel::controls::Meter*>(c.get())) {
      for (const auto& model : m->Models()) top = std::max(top, model.Level());
    }
  }
  return top;
}

TEST(OrventoEditorStress, MetersAndKnobsWhileAudioRuns) {
  processor proc;
  testing::audioBlock block(proc, 256, [](size_t i, size_t c) { return (c ? -0.25f : 0.5f) * std::sin(0.05f * float(i)); });
  const float peak = *std::max_element(block.in[0].begin(), block.in[0].end());

  const auto deadline = Clock::now() + std::chrono::milliseconds(800);
  constexpr int kMinRounds = 20;
  std::atomic<int> blocks{0}, ticks{0};
  auto running = [&](const std::atomic<int>& rounds) {
    const auto now = Clock::now();
    return now < deadline || (rounds.load() <= kMinRounds && now < deadline + std::chrono::seconds(30));
  };
  std::atomic<bool> stop{false};

  std::thread audio([&] {
    while (!stop.load()) {
      block.run();
      blocks.fetch_add(1);
      std::this_thread::yield();
    }
  });

  tessel::editorkit::testing::fakeWindows windows;
  tessel::editorkit::testing::fakeHost host;
  double highest = -1000;
  for (int view = 0; running(ticks) || running(blocks); ++view) {
    tessel::plugin::EditorContext c = testing::editorContext(host, proc);
    std::shared_ptr<tessel::controls::Panel> panel =
        newPanel(proc.InputLevels().NewReader(), proc.OutputLevels().NewReader());
    auto v = tessel::controls::New(std::move(c), panel, editorOptions());
    ASSERT_TRUE(v);
    for (int attach = 0; attach < 3; ++attach) {
      ASSERT_FALSE((*v)->Attach("X11EmbedWindowID", 1));
      for (int t = 0; t < 10; ++t) {
        // A wheel step on Gain, between 0 and -12 dB.
        tessel::native::Event wheel;
        wheel.Kind = tessel::native::EventWheel;
        wheel.X = 144;
        wheel.Y = 106;
        wheel.WheelY = (t % 2) ? 1 : -1;
        windows.last().window->Dispatch(wheel);
        host.tick();
        highest = std::max(highest, loudest(*panel));
        ticks.fetch_add(1);
      }
      (*v)->Remove();
    }
  }
  stop = true;
  audio.join();
  EXPECT_GT(blocks.load(), kMinRounds);
  // Every level shown came from the audio: the input's peak at most.
  EXPECT_GT(highest, -60.0);
  EXPECT_LE(highest, 20 * std::log10(double(peak)) + 1e-6);
  EXPECT_FALSE(proc.InputLevels().HasReaders()) << "no reader left behind";
}

}  // namespace
}  // namespace orvento
