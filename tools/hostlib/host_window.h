#pragma once

// A host's top-level X11 window to embed a plug-in's editor in (tessel-host
// editor, and the black-box tests of editors).
//
// It has its own connection to the display the environment names (the
// plug-in opens another), is titled with the plug-in class's name, takes
// part in WM_DELETE_WINDOW, and follows its children (the editor's own
// windows) through SubstructureNotify, so the host knows when the editor
// has shown its window and when it has gone. It also makes real input
// with the XTEST extension and reads the window's pixels with GetImage.
//
// Nothing here blocks without a bound: every request that waits waits for
// one reply of the server, and a broken connection turns every call into a
// no-op that Broken() reports.

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessel/core/error.h"
#include "tessel/core/result.h"

namespace tessel::host {

// 8-bit RGB pixels, rows top to bottom, 3 bytes a pixel.
struct RGBImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// A key event the window received: the plug-in's forwarded keys arrive
// synthetic (by SendEvent).
struct ReceivedKey {
  bool press = false;
  uint8_t keycode = 0;
  bool synthetic = false;
};

class HostWindow {
 public:
  // Connects to the display (the DISPLAY variable) and makes the window,
  // unmapped, with the given size in pixels. With selectKeys the window
  // selects key presses and releases, as hosts that take keys back from
  // plug-in windows do.
  static Result<std::unique_ptr<HostWindow>> Open(const std::string& title, int width,
                                                    int height, bool selectKeys = false);
  ~HostWindow();

  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  // The window's ID, the parent handed to the plug-in.
  uint32_t Id() const noexcept { return window_; }
  // The connection's descriptor, for the run loop to watch.
  int Fd() const noexcept;
  // The display's name as the environment gives it.
  const std::string& DisplayName() const noexcept { return display_; }

  // Maps the window and waits (at most one round trip) until the server has
  // done it.
  void Map();
  // Unmaps it the same way (a host hiding its plug-in window).
  void Unmap();
  // Gives the window the keyboard focus, as a window manager does for a
  // window the user works in.
  void TakeFocus();
  // Handles every event the connection has queued, without blocking.
  void Dispatch();

  // WM_DELETE_WINDOW arrived.
  bool CloseRequested() const noexcept { return closeRequested_; }
  // The connection to the server is broken (the server went away).
  bool Broken() const noexcept;
  // Some child window (the editor's) is mapped inside ours.
  bool HasMappedChild() const noexcept;
  // A child was seen and none is left: the editor closed its window.
  bool ChildrenGone() const noexcept { return seenChild_ && children_.empty(); }

  // Resizes the window (the plug-in's resizeView). Fixed windows get size
  // hints that keep a window manager from resizing them.
  void Resize(int width, int height, bool fixed);
  // Resizes the windows inside ours to the given size, as an embedding
  // socket sizes its client to its own allocation.
  void ResizeChildren(int width, int height);
  int Width() const noexcept { return width_; }
  int Height() const noexcept { return height_; }
  // A size the user gave the window (a ConfigureNotify that differs from
  // the last size set here), once.
  std::optional<std::pair<int, int>> TakeUserResize();

  // Whether the server offers XTEST.
  bool CanClick() const noexcept { return xtest_; }
  // Moves the pointer to (x, y) of the window and presses, or releases,
  // a button there (1 left, 2 middle, 3 right, 4 and 5 the wheel up and
  // down) through XTEST; waits until the server has done it.
  Error Press(int x, int y, uint8_t button = 1);
  Error Release(int x, int y, uint8_t button = 1);
  // Moves the pointer to (x, y) of the window (any buttons held stay held:
  // a drag); the server keeps the pointer on the screen.
  Error Move(int x, int y);
  // Presses or releases the key that carries the keysym through XTEST (to
  // whichever window has the keyboard focus); waits until the server has
  // done it.
  Error Key(uint32_t keysym, bool press);
  // The keycode that carries the keysym in its first column, or 0.
  uint8_t Keycode(uint32_t keysym);
  // The key events the window received, oldest first.
  const std::vector<ReceivedKey>& Keys() const noexcept { return keys_; }

  // The window's pixels now (GetImage). TrueColor visuals of 15 to 32 bits
  // depth at 16, 24 or 32 bits a pixel are read; at depth 32 the alpha
  // channel is dropped. Any other depth or visual class is an error that
  // names it.
  Result<RGBImage> Capture();

 private:
  HostWindow() = default;

  // Moves the pointer to (x, y) of the window, then, unless type is 0,
  // makes that input.
  Error fake(uint8_t type, uint8_t detail, int x, int y);
  void sync();
  void handle(xcb_generic_event_t* ev);
  void setHints(int width, int height, bool fixed);
  void trackChildren();

  std::string display_;
  xcb_connection_t* conn_ = nullptr;
  const xcb_screen_t* screen_ = nullptr;
  uint32_t window_ = 0;
  xcb_atom_t protocols_ = 0;
  xcb_atom_t deleteWindow_ = 0;
  bool xtest_ = false;
  int width_ = 0;
  int height_ = 0;
  std::optional<std::pair<int, int>> userSize_;
  // Sizes Resize asked for whose ConfigureNotify has not come back yet.
  std::vector<std::pair<int, int>> configured_;
  bool closeRequested_ = false;
  struct Child {
    uint32_t id;
    bool mapped;
  };
  std::vector<Child> children_;
  bool seenChild_ = false;
  std::vector<ReceivedKey> keys_;
};

// Writes 8-bit RGB pixels as a PNG file (libpng).
Error WritePNG(const std::string& path, const RGBImage& image);

}  // namespace tessel::host
