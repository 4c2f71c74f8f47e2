#pragma once

// The X11 side of a native window: one connection per window
// (x11Display) and the child window on it (x11Window, in x11_window.h).
// Internal to the native layer; tests and benchmarks include it to reach
// the state they check.
//
// The connection can break at any time: the X server dies, or stops
// answering. Every wait for a reply is bounded (x11ReplyTimeoutMs) and a
// timeout counts as a broken connection; every reply and event pointer may
// be null. Once broken, nothing is sent or read any more, so no call on a
// broken display can block.

#include <signal.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tessel/core/error.h"
#include "tessel/core/result.h"
#include "tessel/ui/native/keymap.h"
#include "tessel/ui/pixfmt/pixfmt.h"

namespace tessel::native {

// ButtonPress, ButtonRelease, ButtonMotion, Exposure, StructureNotify,
// FocusChange; and KeyPress, KeyRelease, EnterWindow, LeaveWindow,
// PointerMotion for windows that want input.
inline constexpr uint32_t x11BaseEvents = 0x22A00C;
inline constexpr uint32_t x11InputEvents = 0x73;
// The Width and Height bits of ConfigureWindow.
inline constexpr uint16_t x11SizeMask = 12;
inline constexpr size_t x11EchoLimit = 8;
inline constexpr uint32_t maxClipboardBytes = 65536;

// How long any one wait for the server may last before the connection
// counts as broken.
inline constexpr int x11ReplyTimeoutMs = 2000;

inline constexpr ErrorKind errConnectionLost{"native: X11 connection lost"};

class x11Window;

struct freeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};
// A reply, event or error as libxcb hands it out (malloc'd).
template <class T>
using xcbPtr = std::unique_ptr<T, freeDeleter>;

// The outcome of one request with a reply: the reply, or the error, or
// neither when the connection broke.
template <class R>
struct x11Reply {
  xcbPtr<R> value;
  xcbPtr<xcb_generic_error_t> error;
  explicit operator bool() const noexcept { return value != nullptr && error == nullptr; }
};

struct x11HeldKey {
  bool forwarded = false;
  bool down = false;
  uint32_t target = 0;
  uint32_t child = 0;
  uint32_t mask = 0;
};

struct x11KeyID {
  bool press = false;
  uint8_t code = 0;
  uint32_t time = 0;
  bool operator==(const x11KeyID&) const = default;
};

struct x11Atoms {
  xcb_atom_t embed = 0;      // _XEMBED
  xcb_atom_t embedInfo = 0;  // _XEMBED_INFO
  xcb_atom_t clipboard = 0;  // CLIPBOARD
  xcb_atom_t utf8 = 0;       // UTF8_STRING
  xcb_atom_t paste = 0;      // TESSEL_NATIVE_PASTE
};

// Blocks SIGPIPE on this thread while libxcb may write to the socket, and
// swallows one that the write raised: a server that went away must not
// kill a host that leaves SIGPIPE at its default, which ends the process.
// Nested guards do nothing.
class pipeGuard {
 public:
  pipeGuard() noexcept;
  ~pipeGuard();
  pipeGuard(const pipeGuard&) = delete;
  pipeGuard& operator=(const pipeGuard&) = delete;

 private:
  bool outer_ = false;
  sigset_t old_{};
};

class x11Display {
 public:
  x11Display() = default;
  ~x11Display();
  x11Display(const x11Display&) = delete;
  x11Display& operator=(const x11Display&) = delete;

  // Connects to the display the environment names.
  [[nodiscard]] Error connect();
  // Closes the connection; nothing is sent or read afterwards.
  void disconnect() noexcept;

  // Connected and not broken.
  bool usable() noexcept;
  // Gives the connection up: no further request or read happens on it.
  void markBroken() noexcept;
  bool broken() const noexcept { return broken_; }

  // Waits, at most timeoutMs, for the reply or error of request `seq`.
  // False when the connection broke (or was already); the reply and error
  // are then null.
  bool await(unsigned seq, void** reply, xcb_generic_error_t** error);

  template <class R, class Cookie>
  x11Reply<R> get(Cookie cookie) {
    void* r = nullptr;
    xcb_generic_error_t* e = nullptr;
    await(cookie.sequence, &r, &e);
    return {xcbPtr<R>(static_cast<R*>(r)), xcbPtr<xcb_generic_error_t>(e)};
  }

  // GetInputFocus and its reply: every event the server made before is
  // then queued here. False when the connection broke.
  bool roundTrip();
  // The error of a request sent with an error check, after a round trip;
  // errConnectionLost when the connection broke.
  [[nodiscard]] Error check(xcb_void_cookie_t cookie, const char* what);
  // Sends what libxcb has buffered. False when the connection broke.
  bool flush();
  // Waits, at most timeoutMs, until libxcb can write `bytes` more in one
  // go, so that a server that stopped reading cannot block a write for
  // ever. False (and the connection is broken) on a timeout or when the
  // server hung up.
  bool room(size_t bytes);
  // The largest request this connection sends in one piece.
  size_t requestRoom() const noexcept;
  // Counts `bytes` that go to the socket now (a request libxcb writes at
  // once).
  void wrote(size_t bytes) noexcept { sent_ += static_cast<int64_t>(bytes); }

  // Fills keymap from the server: GetKeyboardMapping and
  // GetModifierMapping. On an error the keymap is left as it was.
  [[nodiscard]] Error loadKeymap();

  xcb_connection_t* conn = nullptr;
  const xcb_setup_t* setup = nullptr;
  xcb_screen_t* screen = nullptr;
  // The parent's pixel format; its Depth is the depth of the child too.
  pixfmt::Visual visual;
  // The byte budget for the image data of one PutImage request.
  int64_t maxRows = 0;
  x11Keymap keymap;
  x11Atoms atoms;
  std::map<uint32_t, x11Window*> windows;

  std::array<x11HeldKey, 256> keys{};
  x11KeyID lastKey;
  std::vector<x11KeyID> echoes;

  // Bound of every wait; tests shorten it.
  int timeoutMs = x11ReplyTimeoutMs;

 private:
  int fd_ = -1;
  int64_t sendBuffer_ = 0;
  // At most this many bytes went to the socket (every flush counts as a
  // full libxcb buffer), and the server has read at least `confirmed_` of
  // them (all that preceded the last reply). The difference bounds what
  // the socket holds, which spares a poll before most writes.
  int64_t sent_ = 0;
  int64_t confirmed_ = 0;
  bool broken_ = false;
};

// An error from the server as a message naming the request.
Error x11Error(const xcb_generic_error_t* e, const char* what);

}  // namespace tessel::native
