#pragma once

// The native window an editor draws into: a child window inside the host's
// parent window, on a connection of its own. The handle (Window) is what
// the editor kit uses; the platform implementation sits behind its Backend
// contract. Linux offers X11 ("X11EmbedWindowID") only.
//
// Everything runs on the one thread that calls the plug view and its timer;
// nothing is locked. A handler may close the window, or drop the last
// reference the kit holds on it, from inside a pump: the pump keeps the
// handle alive until it returns and takes no further event after a close.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tessel/core/error.h"
#include "tessel/core/result.h"
#include "tessel/ui/image/image.h"
#include "tessel/ui/native/event.h"

namespace tessel::native {

inline constexpr ErrorKind ErrUnsupported{"native: unsupported"};
inline constexpr ErrorKind ErrParentGone{"native: parent window is gone"};
inline constexpr ErrorKind ErrClosed{"native: window closed"};

inline constexpr std::string_view PlatformX11 = "X11EmbedWindowID";

// Whether this build can open windows for the platform name.
bool Supports(std::string_view platform) noexcept;

struct Size {
  int32_t Width = 0;
  int32_t Height = 0;
  bool operator==(const Size&) const = default;
};

class Window;

// Receives every translated event; true means the event was used.
using Handler = std::function<bool(Window& w, const Event& e)>;

struct Options {
  native::Size Size;  // initial size; both dimensions positive
  std::string Title{};  // window name; empty writes none
  InputMask Input = 0;
  native::Handler Handler{};
  // What the window shows where no frame is drawn: before the first
  // present, and beyond the presented frame when the host makes the
  // window larger than its size (an embedding socket sizes its client to
  // its own allocation). The alpha is not used.
  image::Color Background = image::Black;
};

// The platform window behind a handle.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool alive() = 0;
  virtual double backingScale() = 0;
  virtual bool capture() = 0;
  virtual void close() = 0;
  virtual void focus() = 0;
  virtual Error present(const image::RGBA& img, image::Rect r) = 0;
  virtual int pump(int limit) = 0;
  virtual void releaseCapture() = 0;
  virtual Error resize(native::Size s) = 0;
  virtual void setBackground(image::Color c) = 0;
  virtual native::Size size() = 0;
};

class Window : public std::enable_shared_from_this<Window> {
 public:
  // A handle over a backend that is already open; the backend reaches the
  // handler through Dispatch. Platform code and tests use it.
  static std::shared_ptr<Window> Wrap(std::unique_ptr<Backend> backend, Handler handler);
  ~Window();

  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // "native: invalid size" for a non-positive dimension, ErrClosed after
  // Close; otherwise the backend's answer.
  Error Resize(native::Size s);
  // (0, 0) after Close.
  native::Size Size();
  // 1 after Close.
  double BackingScale();
  // Size times backing scale, each dimension rounded half up.
  native::Size BackingSize();
  // Presents the whole image, scaled to the window's size by nearest
  // neighbour when its size differs; nothing after Close.
  Error Present(const image::RGBA& img);
  // Takes up to `limit` queued events and errors; 0 after Close.
  int Pump(int limit);
  // false after Close or once the window is dead.
  bool Alive();
  // Closes the backend once; later calls do nothing.
  void Close();
  bool Closed() const noexcept { return closed_; }
  // Changes the fill of Options.Background; what the window shows beyond
  // the presented frame takes it at once. Nothing after Close.
  void SetBackground(image::Color c);
  // Pointer grab for the window; false after Close or when refused. A grab
  // the window loses (it became unviewable, say) is reported as one
  // EventCaptureLost.
  bool Capture();
  void ReleaseCapture();
  // Asks for the keyboard focus.
  void Focus();

  // Hands one event to the handler: false when closed or without a
  // handler, otherwise the handler's answer.
  bool Dispatch(const Event& e);

 private:
  Window(std::unique_ptr<Backend> backend, Handler handler);

  std::unique_ptr<Backend> backend_;
  Handler handler_;
  bool closed_ = false;
};

// Opens a child window of `parent` for the platform: "native: invalid
// parent or size" for a parent of 0 or a non-positive size, ErrUnsupported
// for any platform but X11, otherwise the platform's own errors.
Result<std::shared_ptr<Window>> Open(std::string_view platform, uintptr_t parent, Options options);

}  // namespace tessel::native
