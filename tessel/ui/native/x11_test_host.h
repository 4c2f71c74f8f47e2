#pragma once

// Test support for the X11 window: a second X client that plays the host
// (it makes the parent window, sends events and XEMBED messages, owns the
// clipboard, injects real input through XTEST and reads pixels back), an
// editor that records what its window hands it, and a private Xvfb for the
// tests that kill or stop their server.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tessel/ui/native/window.h"
#include "tessel/ui/native/x11_window.h"
#include "tests/support/xserver.h"

namespace tessel::native::testing {

using clock = std::chrono::steady_clock;

// Polls `done` every millisecond for at most `ms` milliseconds.
inline bool eventually(const std::function<bool()>& done, int ms = 3000) {
  const auto deadline = clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// An Xvfb of the test's own, for tests that kill or stop their server.
class PrivateXvfb {
 public:
  explicit PrivateXvfb(const std::string& screen = "640x480x24") {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", screen.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = clock::now() + std::chrono::seconds(10);
    while (number.find('\n') == std::string::npos && clock::now() < deadline) {
      if (poll(&p, 1, 100) > 0) {
        char buf[16];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<size_t>(n));
      }
    }
    close(fds[0]);
    if (number.empty() || number[0] < '0' || number[0] > '9') {
      Kill();
      throw std::runtime_error("private Xvfb did not start");
    }
    display_ = ":" + number.substr(0, number.find('\n'));
  }
  ~PrivateXvfb() { Kill(); }
  PrivateXvfb(const PrivateXvfb&) = delete;
  PrivateXvfb& operator=(const PrivateXvfb&) = delete;

  const std::string& Display() const { return display_; }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGCONT);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  void Stop() { kill(pid_, SIGSTOP); }
  void Continue() { kill(pid_, SIGCONT); }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Points DISPLAY somewhere else for the lifetime of the object.
class DisplayScope {
 public:
  explicit DisplayScope(const std::string& display) {
    if (const char* old = std::getenv("DISPLAY")) {
      old_ = old;
      had_ = true;
    }
    setenv("DISPLAY", display.c_str(), 1);
  }
  ~DisplayScope() {
    if (had_) {
      setenv("DISPLAY", old_.c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }

 private:
  std::string old_;
  bool had_ = false;
};

struct WindowSpec {
  uint32_t parent = 0;  // 0: the root
  int16_t x = 0, y = 0;
  uint16_t width = 400, height = 300;
  uint32_t eventMask = 0;
  uint32_t doNotPropagate = 0;
  bool inputOnly = false;
  uint32_t visual = 0;  // 0: the parent's
  uint8_t depth = 0;    // 0: the parent's
  bool map = true;
};

// The host: a client of its own on the test display.
class Host {
 public:
  explicit Host(const std::string& display) {
    c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) throw std::runtime_error("host cannot connect to " + display);
    screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  }
  ~Host() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) xcb_destroy_window(c, *it);
    xcb_disconnect(c);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  template <class R>
  xcbPtr<R> reply(R* r) {
    return xcbPtr<R>(r);
  }

  uint32_t Make(const WindowSpec& s) {
    const uint32_t w = xcb_generate_id(c);
    std::vector<uint32_t> values;
    uint32_t mask = 0;
    const bool otherVisual = s.visual != 0 && s.visual != screen->root_visual;
    if (!s.inputOnly) {
      mask |= XCB_CW_BACK_PIXEL;
      values.push_back(screen->black_pixel);
    }
    if (otherVisual) {
      mask |= XCB_CW_BORDER_PIXEL;
      values.push_back(0);
    }
    if (s.eventMask != 0) {
      mask |= XCB_CW_EVENT_MASK;
      values.push_back(s.eventMask);
    }
    if (s.doNotPropagate != 0) {
      mask |= XCB_CW_DONT_PROPAGATE;
      values.push_back(s.doNotPropagate);
    }
    if (otherVisual) {
      const uint32_t cmap = xcb_generate_id(c);
      xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, cmap, screen->root, s.visual);
      mask |= XCB_CW_COLORMAP;
      values.push_back(cmap);
    }
    xcb_void_cookie_t ck = xcb_create_window_checked(
        c, s.inputOnly ? 0 : s.depth, w, s.parent != 0 ? s.parent : screen->root, s.x, s.y, s.width, s.height, 0,
        s.inputOnly ? XCB_WINDOW_CLASS_INPUT_ONLY : XCB_WINDOW_CLASS_INPUT_OUTPUT, s.visual, mask, values.data());
    if (xcbPtr<xcb_generic_error_t> e{xcb_request_check(c, ck)}) {
      throw std::runtime_error("host CreateWindow failed: " + std::to_string(e->error_code));
    }
    if (s.map) xcb_map_window(c, w);
    made_.push_back(w);
    Sync();
    return w;
  }

  void Destroy(uint32_t w) {
    xcb_destroy_window(c, w);
    Sync();
  }

  // Every request so far has been carried out by the server.
  void Sync() { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

  // The one child of `parent`, 0 when there is none.
  uint32_t ChildOf(uint32_t parent) {
    auto r = reply(xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr));
    if (!r || xcb_query_tree_children_length(r.get()) != 1) return 0;
    return xcb_query_tree_children(r.get())[0];
  }

  // How many children `parent` has, -1 when it cannot be asked.
  int ChildCount(uint32_t parent) {
    auto r = reply(xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr));
    return r ? xcb_query_tree_children_length(r.get()) : -1;
  }

  xcb_atom_t Atom(const char* name) {
    auto r = reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr));
    return r ? r->atom : 0;
  }

  // ZPixmap bytes of a window's area.
  std::vector<uint8_t> Image(uint32_t w, uint16_t width, uint16_t height) {
    auto r = reply(xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, width, height, ~0u),
                                       nullptr));
    if (!r) return {};
    const uint8_t* d = xcb_get_image_data(r.get());
    return std::vector<uint8_t>(d, d + xcb_get_image_data_length(r.get()));
  }

  // Paints a window's area with one pixel value.
  void Paint(uint32_t w, uint32_t pixel, uint16_t width, uint16_t height) {
    const uint32_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, w, XCB_GC_FOREGROUND, &pixel);
    const xcb_rectangle_t r{0, 0, width, height};
    xcb_poly_fill_rectangle(c, w, gc, 1, &r);
    xcb_free_gc(c, gc);
    Sync();
  }

  // The next event of `type` (any type for 0) within `ms`, others dropped.
  xcbPtr<xcb_generic_event_t> Wait(uint8_t type, int ms = 2000) {
    const auto deadline = clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
        if (type == 0 || (e->response_type & 0x7F) == type) return xcbPtr<xcb_generic_event_t>(e);
        free(e);
      }
      if (clock::now() > deadline) return nullptr;
      pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
      poll(&p, 1, 5);
    }
  }

  // Drops every queued event after a round trip.
  void Drain() {
    Sync();
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) free(e);
  }

  // Real input through XTEST.
  void Fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0) {
    xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, screen->root, x, y, 0);
    Sync();
  }
  void MoveTo(int16_t x, int16_t y) { Fake(XCB_MOTION_NOTIFY, 0, x, y); }

  // The first keycode whose first keysym is `sym`, 0 for none.
  uint8_t Keycode(uint32_t sym) {
    const xcb_setup_t* s = xcb_get_setup(c);
    auto r = reply(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, s->min_keycode, uint8_t(s->max_keycode - s->min_keycode + 1)), nullptr));
    if (!r) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r.get());
    const int per = r->keysyms_per_keycode;
    for (int code = s->min_keycode; code <= s->max_keycode; ++code) {
      if (syms[(code - s->min_keycode) * per] == sym) return uint8_t(code);
    }
    return 0;
  }

  // Sends an event to `w` with SendEvent (events go as 32 bytes).
  template <class E>
  void Send(uint32_t w, uint32_t mask, const E& e) {
    static_assert(sizeof(E) <= 32);
    char bytes[32] = {};
    std::memcpy(bytes, &e, sizeof e);
    xcb_send_event(c, 0, w, mask, bytes);
    Sync();
  }

  xcb_key_press_event_t KeyEvent(bool press, uint8_t code, uint32_t time, uint32_t window, uint16_t state = 0) {
    xcb_key_press_event_t e;
    std::memset(&e, 0, sizeof e);
    e.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    e.detail = code;
    e.time = time;
    e.root = screen->root;
    e.event = window;
    e.event_x = 5;
    e.event_y = 6;
    e.state = state;
    e.same_screen = 1;
    return e;
  }

  xcb_connection_t* c = nullptr;
  xcb_screen_t* screen = nullptr;

 private:
  std::vector<uint32_t> made_;
};

// An editor as the kit would be: it records every event its window hands
// it and answers with `answer`.
struct Editor {
  std::shared_ptr<Window> win;
  x11Window* x = nullptr;
  std::vector<Event> events;
  std::function<bool(Window&, const Event&)> answer = [](Window&, const Event&) { return false; };

  static std::unique_ptr<Editor> Open(uint32_t parent, InputMask input = InputKeyboard | InputHover,
                                      int32_t width = 368, int32_t height = 150, std::string title = "Lumavox",
                                      image::Color background = image::Black) {
    auto ed = std::make_unique<Editor>();
    Options o;
    o.Size = {width, height};
    o.Title = std::move(title);
    o.Input = input;
    o.Background = background;
    Editor* self = ed.get();
    o.Handler = [self](Window& w, const Event& e) {
      self->events.push_back(e);
      return self->answer(w, e);
    };
    auto r = openX11(parent, std::move(o), &ed->x);
    if (!r) throw std::runtime_error("open failed: " + r.error().Message());
    ed->win = std::move(*r);
    return ed;
  }

  // Pumps until an event of `kind` has arrived (true) or `ms` passed.
  bool PumpFor(EventKind kind, int ms = 2000) {
    return eventually(
        [&] {
          win->Pump(256);
          return Count(kind) > 0;
        },
        ms);
  }
  int Count(EventKind kind) const {
    int n = 0;
    for (const Event& e : events) n += e.Kind == kind;
    return n;
  }
  const Event* Last(EventKind kind) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->Kind == kind) return &*it;
    }
    return nullptr;
  }
  uint32_t Id() const { return x->id; }
};

}  // namespace tessel::native::testing
