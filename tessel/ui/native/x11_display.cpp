#include "tessel/ui/native/x11_display.h"

#include <linux/sockios.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <limits>

#include "tessel/core/format.h"

namespace tessel::native {
namespace {

using clock = std::chrono::steady_clock;

// What libxcb may hold unsent in its own buffer.
constexpr size_t kXcbBuffer = 16384;
// The send buffer asked for: the kernel grants up to twice its limit, and
// a larger buffer lets a whole frame go out without waiting.
constexpr int kSendBuffer = 512 * 1024;

thread_local int pipeDepth = 0;

const char* connectionErrorText(int code) {
  switch (code) {
    case XCB_CONN_ERROR: return "socket, pipe or stream error";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED: return "extension not supported";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED: return "request too long";
    case XCB_CONN_CLOSED_PARSE_ERR: return "bad display name";
    case XCB_CONN_CLOSED_INVALID_SCREEN: return "no such screen";
    case XCB_CONN_CLOSED_FDPASSING_FAILED: return "file descriptor passing failed";
    default: return "connection error";
  }
}

const char* errorName(uint8_t code) {
  static const char* const names[] = {"",         "BadRequest", "BadValue",  "BadWindow", "BadPixmap", "BadAtom",
                                      "BadCursor", "BadFont",   "BadMatch",  "BadDrawable", "BadAccess", "BadAlloc",
                                      "BadColor",  "BadGC",     "BadIDChoice", "BadName", "BadLength",
                                      "BadImplementation"};
  return code < std::size(names) ? names[code] : "extension error";
}

int remainingMs(clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
  if (left <= 0) return 0;
  return left > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(left);
}

}  // namespace

pipeGuard::pipeGuard() noexcept {
  if (pipeDepth++ > 0) return;
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  if (pthread_sigmask(SIG_BLOCK, &pipe, &old_) != 0) return;
  // Not blocked before: a SIGPIPE for this thread would have been
  // delivered already, so one pending at the end is ours.
  outer_ = !sigismember(&old_, SIGPIPE);
}

pipeGuard::~pipeGuard() {
  if (--pipeDepth > 0 || !outer_) return;
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  const timespec zero{};
  while (sigtimedwait(&pipe, nullptr, &zero) < 0 && errno == EINTR) {
  }
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

x11Display::~x11Display() { disconnect(); }

Error x11Display::connect() {
  // libxcb writes no diagnostics of its own (unlike Xlib, whose default
  // error handlers print and may even exit the process), so there is no
  // logging to silence before the first connection.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (const int code = xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    const char* name = std::getenv("DISPLAY");
    return Errorf("native: cannot connect to X server %q: %s", name != nullptr ? name : "", connectionErrorText(code));
  }
  conn = c;
  setup = xcb_get_setup(c);
  fd_ = xcb_get_file_descriptor(c);
  int want = kSendBuffer;
  setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &want, sizeof want);
  int got = 0;
  socklen_t len = sizeof got;
  if (getsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &got, &len) == 0) sendBuffer_ = got;
  return {};
}

void x11Display::disconnect() noexcept {
  if (conn == nullptr) return;
  windows.clear();
  xcb_disconnect(conn);
  conn = nullptr;
  setup = nullptr;
  screen = nullptr;
  fd_ = -1;
  broken_ = true;
}

bool x11Display::usable() noexcept {
  if (conn == nullptr || broken_) return false;
  if (xcb_connection_has_error(conn) != 0) {
    markBroken();
    return false;
  }
  return true;
}

void x11Display::markBroken() noexcept {
  if (broken_) return;
  broken_ = true;
  // The server sees the client leave (and drops its windows) as soon as it
  // runs again; libxcb sees the socket closed should anything still touch
  // it.
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

bool x11Display::await(unsigned seq, void** reply, xcb_generic_error_t** error) {
  *reply = nullptr;
  *error = nullptr;
  if (!flush()) return false;
  // Once the reply is here, the server has read everything sent so far.
  const int64_t mark = sent_;
  const clock::time_point deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Reads what the socket holds without blocking.
    if (xcb_poll_for_reply(conn, seq, reply, error) != 0) {
      if (xcb_connection_has_error(conn) != 0) {
        std::free(*reply);
        std::free(*error);
        *reply = nullptr;
        *error = nullptr;
        markBroken();
        return false;
      }
      confirmed_ = std::max(confirmed_, mark);
      return true;
    }
    if (xcb_connection_has_error(conn) != 0) {
      markBroken();
      return false;
    }
    const int left = remainingMs(deadline);
    if (left == 0) {
      markBroken();
      return false;
    }
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, left) < 0 && errno != EINTR) {
      markBroken();
      return false;
    }
  }
}

bool x11Display::roundTrip() {
  if (!usable()) return false;
  return get<xcb_get_input_focus_reply_t>(xcb_get_input_focus(conn)).value != nullptr;
}

Error x11Display::check(xcb_void_cookie_t cookie, const char* what) {
  // After the round trip the request is complete, so xcb_request_check
  // finds its error (or none) without waiting.
  if (!roundTrip()) return errConnectionLost;
  xcbPtr<xcb_generic_error_t> e(xcb_request_check(conn, cookie));
  if (e) return x11Error(e.get(), what);
  return {};
}

bool x11Display::flush() {
  if (!room(kXcbBuffer)) return false;
  wrote(kXcbBuffer);
  pipeGuard guard;
  if (xcb_flush(conn) <= 0) {
    markBroken();
    return false;
  }
  return true;
}

bool x11Display::room(size_t bytes) {
  if (!usable()) return false;
  // What the server has not confirmed is in the socket at most; kernel
  // bookkeeping adds a little to each write. Little enough: libxcb finds
  // the socket writable and one write takes the request.
  const int64_t pending = sent_ - confirmed_;
  if (sendBuffer_ > 0 && pending / 8 * 9 + 8192 <= sendBuffer_ / 4 &&
      pending + static_cast<int64_t>(bytes) + static_cast<int64_t>(kXcbBuffer) <= sendBuffer_ / 8 * 7) {
    return true;
  }
  const clock::time_point deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // libxcb polls for writability before each write and waits for it
    // without a limit; writable means the socket holds at most a quarter
    // of its buffer that the server has not read.
    pollfd p{fd_, POLLOUT, 0};
    const int r = poll(&p, 1, remainingMs(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      markBroken();
      return false;
    }
    if ((p.revents & POLLOUT) == 0) continue;
    // And the whole request must fit, so that one write takes it: with
    // three quarters free, anything up to requestRoom does.
    int queued = 0;
    if (sendBuffer_ <= 0 || ioctl(fd_, SIOCOUTQ, &queued) != 0) return true;
    // The socket's own count (never below the bytes it holds) refreshes
    // what the server has confirmed.
    confirmed_ = std::max(confirmed_, sent_ - queued);
    if (bytes <= requestRoom() || static_cast<int64_t>(queued) + static_cast<int64_t>(bytes) <= sendBuffer_) {
      return true;
    }
    if (remainingMs(deadline) == 0) {
      markBroken();
      return false;
    }
    poll(nullptr, 0, 1);
  }
}

size_t x11Display::requestRoom() const noexcept {
  if (sendBuffer_ <= 0) return std::numeric_limits<size_t>::max();
  // Three quarters of the buffer are free whenever libxcb writes.
  const int64_t r = sendBuffer_ / 4 * 3 - static_cast<int64_t>(kXcbBuffer) - 4096;
  return r > 4096 ? static_cast<size_t>(r) : 4096;
}

Error x11Error(const xcb_generic_error_t* e, const char* what) {
  return Errorf("native: X11 %s failed: %s (error %d)", what, errorName(e->error_code), int{e->error_code});
}

}  // namespace tessel::native
