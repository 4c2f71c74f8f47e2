#pragma once

// The child window an editor draws into, on its own connection: the X11
// backend behind a native Window. Internal to the native layer; tests and
// benchmarks reach it through openX11.
//
// A broken connection (the server died or stopped answering) makes the
// window dead: Alive() is false from then on, Present and Resize return
// ErrParentGone, the other operations do nothing, and the next Pump hands
// the handler one EventDestroyed (unless a DestroyNotify already did).

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tessel/core/error.h"
#include "tessel/core/result.h"
#include "tessel/ui/image/image.h"
#include "tessel/ui/native/event.h"
#include "tessel/ui/native/window.h"
#include "tessel/ui/native/x11_display.h"

namespace tessel::native {

class x11Window final : public Backend {
 public:
  explicit x11Window(std::unique_ptr<x11Display> display) : d(std::move(display)) {}
  ~x11Window() override;

  bool alive() override;
  double backingScale() override { return 1.0; }
  bool capture() override;
  void close() override;
  void focus() override;
  Error present(const image::RGBA& img, image::Rect r) override;
  int pump(int limit) override;
  void releaseCapture() override;
  Error resize(native::Size s) override;
  void setBackground(image::Color c) override;
  native::Size size() override { return {width, height}; }

  // Creates, describes and maps the child of `parent`.
  [[nodiscard]] Error openChild(uint32_t parent, const Options& o);
  // Takes one event or error from the queue.
  void handle(const xcb_generic_event_t* ev);
  // Asks for the CLIPBOARD selection as UTF8_STRING; the text arrives as
  // an EventClipboard in a later pump.
  [[nodiscard]] Error requestPaste();

  std::unique_ptr<x11Display> d;
  Window* w = nullptr;
  uint32_t id = 0;
  uint32_t gc = 0;
  int32_t width = 0;
  int32_t height = 0;
  InputMask input = 0;
  bool dead = false;
  // The last frame in the server's format, Stride(width) × height bytes.
  std::vector<uint8_t> frame;
  bool frameOK = false;
  uint32_t embedder = 0;
  uint32_t pasteRequestor = 0;
  xcb_atom_t pasteTarget = 0;
  // The window's background pixel (Options.Background in the server's
  // format).
  uint32_t background = 0;
  // A pointer grab of ours is active, taken by the GrabPointer request
  // whose sequence number (its low 16 bits, as events carry them) is
  // grabSequence.
  bool grabbed = false;
  uint16_t grabSequence = 0;
  // The last button press, for counting double clicks; a pointer that
  // went farther than doubleClickDistance from it since (a drag) makes
  // the next press a first one.
  struct pressRecord {
    uint8_t button = 0;
    uint32_t time = 0;
    int16_t x = 0, y = 0;
    int32_t clicks = 0;
    bool movedAway = false;
  } lastPress;

 private:
  // The connection still works; otherwise the window becomes dead and the
  // loss is reported at the next pump.
  bool connected();
  void lost() noexcept { dead = true; }
  // Hands an event to the handler: false when nothing was delivered.
  bool deliver(const Event& e);
  // The same for an event that carries nothing but its kind.
  bool deliver(EventKind kind);
  // Sends rows y0..y1 of the frame; false when the connection broke.
  bool put(int32_t y0, int32_t y1);
  bool mine(xcb_window_t window) const;

  void pointer(EventKind kind, int16_t x, int16_t y, uint16_t state);
  void crossing(const xcb_enter_notify_event_t* e, bool enter);
  // The click count of a press, remembering it for the next one.
  int32_t countClicks(const xcb_button_press_event_t* e);
  void button(const xcb_button_press_event_t* e, bool press);
  void key(const xcb_key_press_event_t* e, bool press);
  bool takeEcho(const x11KeyID& k);
  void addEcho(const x11KeyID& k);
  void resetKeys();
  // The window a forwarded key goes to, with the child field and event
  // mask of the sent events; false for none, and the three are then left
  // as they were.
  bool keyTarget(uint32_t& target, uint32_t& child, uint32_t& mask);
  void forwardKey(const xcb_key_press_event_t* e, bool press, const x11HeldKey& h);
  void handleSystem(const xcb_generic_event_t* ev, uint8_t type);
  void embedMessage(const xcb_client_message_event_t* e);
  void receiveClipboard(const xcb_selection_notify_event_t* e);
  void discardPaste();

  // Closing makes the window dead too; a dead window that was not closed
  // and has not had its EventDestroyed gets one at the next pump.
  bool closed_ = false;
  bool destroyReported_ = false;
};

// Opens the backend inside `parent` on the display the environment names
// and wraps it in its handle. `backend`, when given, receives the backend
// (for tests and benchmarks).
Result<std::shared_ptr<Window>> openX11(uintptr_t parent, Options options, x11Window** backend = nullptr);

}  // namespace tessel::native
