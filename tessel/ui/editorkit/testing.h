#pragma once

// Test doubles for code built on the editor kit: a native window that
// records what it is asked and hands queued events to its handler when
// pumped, and the host side of an editor context (resize requests, timers,
// dirty marks) with answers a test can set. Header only, for tests.

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "tessel/plugin/editor.h"
#include "tessel/ui/editorkit/opener.h"
#include "tessel/ui/native/window.h"

namespace tessel::editorkit::testing {

using plugin::EditorSize;

// A native window that records presents, resizes and grabs, and hands
// queued events to its handler when pumped.
struct fakeWindowState {
  native::Size size{368, 150};
  bool alive = true;
  bool captureOK = true;
  int presents = 0;
  int pumps = 0;
  int lastPumpLimit = 0;
  int closes = 0;
  int captures = 0;
  int releases = 0;
  int focusRequests = 0;
  std::vector<native::Size> resizes;
  // The background the window was opened with, then each one set.
  std::vector<image::Color> backgrounds;
  std::deque<native::Event> queue;
  native::Window* window = nullptr;
  // What the window shows after the last present: the presented image,
  // scaled to the window's size by nearest neighbour as a real window does.
  image::RGBA lastFrame;
  native::Size presentedSize;  // the size of the image itself
};

class fakeBackend final : public native::Backend {
 public:
  explicit fakeBackend(std::shared_ptr<fakeWindowState> s) : s_(std::move(s)) {}
  bool alive() override { return s_->alive; }
  double backingScale() override { return 1; }
  bool capture() override {
    ++s_->captures;
    return s_->captureOK;
  }
  void close() override { ++s_->closes; }
  void focus() override { ++s_->focusRequests; }
  Error present(const image::RGBA& img, image::Rect) override {
    ++s_->presents;
    s_->presentedSize = {img.Width(), img.Height()};
    if (img.Width() == s_->size.Width && img.Height() == s_->size.Height) {
      s_->lastFrame = img;
    } else {
      s_->lastFrame = image::RGBA(s_->size.Width, s_->size.Height);
      image::ScaleNearest(s_->lastFrame, img);
    }
    return {};
  }
  int pump(int limit) override {
    ++s_->pumps;
    s_->lastPumpLimit = limit;
    int n = 0;
    while (n < limit && !s_->queue.empty() && s_->window && !s_->window->Closed()) {
      native::Event e = s_->queue.front();
      s_->queue.pop_front();
      s_->window->Dispatch(e);
      ++n;
    }
    return n;
  }
  void releaseCapture() override { ++s_->releases; }
  Error resize(native::Size s) override {
    s_->resizes.push_back(s);
    s_->size = s;
    return {};
  }
  void setBackground(image::Color c) override {
    if (s_->backgrounds.empty() || !(s_->backgrounds.back() == c)) s_->backgrounds.push_back(c);
  }
  native::Size size() override { return s_->size; }

 private:
  std::shared_ptr<fakeWindowState> s_;
};

// The host side: resize requests, timers and dirty marks, each recorded
// and answerable with an error.
struct fakeHost {
  std::vector<EditorSize> resizeRequests;
  Error resizeAnswer;
  std::vector<std::chrono::nanoseconds> timerIntervals;
  Error timerAnswer;
  std::function<void()> duringTimerStart;
  plugin::TickFunc tick;
  int stops = 0;

  plugin::EditorContext context() {
    plugin::EditorContext ctx;
    ctx.resize = [this](EditorSize s) {
      resizeRequests.push_back(s);
      return resizeAnswer;
    };
    ctx.startTimer = [this](std::chrono::nanoseconds interval, plugin::TickFunc t) -> Result<plugin::StopFunc> {
      timerIntervals.push_back(interval);
      if (duringTimerStart) duringTimerStart();
      if (timerAnswer) return Unexpected(timerAnswer);
      tick = std::move(t);
      return plugin::StopFunc([this] {
        ++stops;
        tick = nullptr;
      });
    };
    return ctx;
  }
};

// Makes every view of the process open a fake window; the states of the
// windows opened so far, oldest first, are in `windows`.
struct fakeWindows {
  std::vector<std::shared_ptr<fakeWindowState>> windows;
  int opens = 0;
  uintptr_t lastParent = 0;
  native::Size openedSize;

  fakeWindows() {
    SetWindowOpener([this](std::string_view, uintptr_t parent, native::Options o)
                        -> Result<std::shared_ptr<native::Window>> {
      ++opens;
      lastParent = parent;
      openedSize = o.Size;
      auto state = std::make_shared<fakeWindowState>();
      state->size = o.Size;
      state->backgrounds.push_back(o.Background);
      auto w = native::Window::Wrap(std::make_unique<fakeBackend>(state), std::move(o.Handler));
      state->window = w.get();
      windows.push_back(state);
      return w;
    });
  }
  ~fakeWindows() { SetWindowOpener(nullptr); }
  fakeWindows(const fakeWindows&) = delete;
  fakeWindows& operator=(const fakeWindows&) = delete;

  fakeWindowState& last() { return *windows.back(); }
};

}  // namespace tessel::editorkit::testing
