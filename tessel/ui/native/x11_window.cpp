// Opening, presenting, resizing, pumping and closing the X11 child window.

#include "tessel/ui/native/x11_window.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace tessel::native {
namespace {

// X window sizes are 16-bit.
constexpr int32_t kMaxSide = 65535;
// A window name is a short label; a longer one is cut so that the request
// stays small (a huge one would need BIG-REQUESTS, a blocking round trip).
constexpr size_t kMaxTitle = 4096;

constexpr uint8_t kTrueColor = XCB_VISUAL_CLASS_TRUE_COLOR;

// Finds the parent's visual among the screen's visuals of that depth and
// describes its pixel format.
Error findVisual(x11Display& d, uint32_t visualID, uint8_t depth) {
  for (auto di = xcb_screen_allowed_depths_iterator(d.screen); di.rem > 0; xcb_depth_next(&di)) {
    if (di.data->depth != depth) continue;
    for (auto vi = xcb_depth_visuals_iterator(di.data); vi.rem > 0; xcb_visualtype_next(&vi)) {
      const xcb_visualtype_t* v = vi.data;
      if (v->visual_id != visualID) continue;
      if (v->_class != kTrueColor) return Error::New("native: X11 visual is not TrueColor");
      pixfmt::Visual out;
      out.Depth = depth;
      out.MSBFirst = d.setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
      out.Red = v->red_mask;
      out.Green = v->green_mask;
      out.Bl = v->blue_mask;
      for (auto fi = xcb_setup_pixmap_formats_iterator(d.setup); fi.rem > 0; xcb_format_next(&fi)) {
        if (fi.data->depth == depth) {
          out.BitsPerPixel = fi.data->bits_per_pixel;
          out.ScanlinePad = fi.data->scanline_pad;
          break;
        }
      }
      if (out.BitsPerPixel == 0) return Error::New("native: X11 depth has no pixmap format");
      d.visual = out;
      return {};
    }
  }
  return Error::New("native: X11 parent visual not found");
}

void internAtoms(x11Display& d) {
  static const char* const names[] = {"_XEMBED", "_XEMBED_INFO", "CLIPBOARD", "UTF8_STRING", "TESSEL_NATIVE_PASTE"};
  xcb_intern_atom_cookie_t cookies[std::size(names)];
  for (size_t i = 0; i < std::size(names); ++i) {
    cookies[i] = xcb_intern_atom(d.conn, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
  }
  xcb_atom_t* atoms[] = {&d.atoms.embed, &d.atoms.embedInfo, &d.atoms.clipboard, &d.atoms.utf8, &d.atoms.paste};
  for (size_t i = 0; i < std::size(names); ++i) {
    auto r = d.get<xcb_intern_atom_reply_t>(cookies[i]);
    *atoms[i] = r ? r.value->atom : 0;
  }
}

// Everything about the display the child needs, learnt from the parent.
Error openBackend(x11Display& d, uint32_t parent) {
  auto attrs = d.get<xcb_get_window_attributes_reply_t>(xcb_get_window_attributes(d.conn, parent));
  if (!attrs) return d.usable() ? Error(ErrParentGone) : Error(errConnectionLost);
  auto geom = d.get<xcb_get_geometry_reply_t>(xcb_get_geometry(d.conn, parent));
  if (!geom) return d.usable() ? Error(ErrParentGone) : Error(errConnectionLost);
  if (attrs.value->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
    return Error::New("native: X11 parent is not an InputOutput window");
  }
  for (auto si = xcb_setup_roots_iterator(d.setup); si.rem > 0; xcb_screen_next(&si)) {
    if (si.data->root == geom.value->root) {
      d.screen = si.data;
      break;
    }
  }
  if (d.screen == nullptr) return Error::New("native: X11 parent's screen not found");
  if (Error err = findVisual(d, attrs.value->visual, geom.value->depth)) return err;
  d.maxRows = int64_t{d.setup->maximum_request_length} * 4 - 24;
  if (Error err = d.loadKeymap()) return err;
  internAtoms(d);
  if (!d.usable()) return errConnectionLost;
  return {};
}

}  // namespace

x11Window::~x11Window() { close(); }

Error x11Window::openChild(uint32_t parent, const Options& o) {
  xcb_connection_t* c = d->conn;
  id = xcb_generate_id(c);
  if (id == std::numeric_limits<uint32_t>::max()) return Error::New("native: X11 cannot allocate a window ID");
  input = o.Input;
  const uint32_t eventMask = x11BaseEvents | (input != 0 ? x11InputEvents : 0);
  // The server paints the background wherever no frame is: before the
  // first present and beyond the frame when the host makes the window
  // larger, so those parts never show garbage.
  background = d->visual.Pixel(o.Background.R, o.Background.G, o.Background.B);
  // Background pixel, border pixel, event mask.
  const uint32_t values[] = {background, 0, eventMask};
  const xcb_void_cookie_t created = xcb_create_window_checked(
      c, XCB_COPY_FROM_PARENT, id, parent, 0, 0, static_cast<uint16_t>(o.Size.Width),
      static_cast<uint16_t>(o.Size.Height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK, values);
  if (Error err = d->check(created, "CreateWindow")) {
    return err.Is(errConnectionLost) ? err : Error(ErrParentGone);
  }
  d->windows[id] = this;

  {
    pipeGuard guard;
    if (!o.Title.empty()) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                          static_cast<uint32_t>(std::min(o.Title.size(), kMaxTitle)), o.Title.data());
    }
    if (d->atoms.embedInfo != 0) {
      // XEMBED protocol version 0, flags: mapped.
      const uint32_t info[] = {0, 1};
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, d->atoms.embedInfo, d->atoms.embedInfo, 32, 2, info);
    }
  }

  gc = xcb_generate_id(c);
  Error gcErr;
  if (gc == std::numeric_limits<uint32_t>::max()) {
    gcErr = Error::New("native: X11 cannot allocate a graphics context ID");
  } else {
    const uint32_t off[] = {0};
    gcErr = d->check(xcb_create_gc_checked(c, gc, id, XCB_GC_GRAPHICS_EXPOSURES, off), "CreateGC");
  }
  if (gcErr) {
    close();
    return gcErr;
  }

  width = o.Size.Width;
  height = o.Size.Height;
  // The child maps itself: a host that hands over a plain window, not an
  // XEMBED embedder that reads the mapped flag above, never maps it.
  {
    pipeGuard guard;
    xcb_map_window(c, id);
  }
  if (!d->flush()) return errConnectionLost;
  return {};
}

bool x11Window::connected() {
  // A closed window has no connection: usable() is false.
  if (d->usable()) return true;
  lost();
  return false;
}

bool x11Window::mine(xcb_window_t window) const {
  const auto it = d->windows.find(window);
  return it != d->windows.end() && it->second == this;
}

bool x11Window::deliver(const Event& e) {
  if (w == nullptr) return false;
  return w->Dispatch(e);
}

bool x11Window::deliver(EventKind kind) {
  Event e;
  e.Kind = kind;
  return deliver(e);
}

Error x11Window::present(const image::RGBA& img, image::Rect) {
  if (dead || !connected()) return ErrParentGone;
  const pixfmt::Visual& v = d->visual;
  const int64_t stride = v.Stride(width);
  if (stride > d->maxRows) return Error::New("native: X11 frame row exceeds request size");
  const size_t need = static_cast<size_t>(stride) * static_cast<size_t>(height);
  if (frame.size() != need) {
    frameOK = false;
    try {
      frame.assign(need, 0);
    } catch (const std::bad_alloc&) {
      frame.clear();
      frame.shrink_to_fit();
      return Error::New("native: X11 frame buffer cannot be allocated");
    }
  }
  if (Error err = v.Convert(frame, img, width, height, 0, height)) return err;
  frameOK = true;
  if (!put(0, height)) return ErrParentGone;
  return {};
}

bool x11Window::put(int32_t y0, int32_t y1) {
  const int64_t stride = d->visual.Stride(width);
  if (stride <= 0) return true;
  // Whole rows within the request budget, and within what the socket takes
  // at once (so a server that stops reading cannot block the write).
  const int64_t budget = std::min<int64_t>(d->maxRows, static_cast<int64_t>(d->requestRoom()));
  const int64_t rows = std::max<int64_t>(1, budget / stride);
  pipeGuard guard;
  for (int64_t y = y0; y < y1; y += rows) {
    const int64_t h = std::min<int64_t>(rows, y1 - y);
    const size_t bytes = static_cast<size_t>(h * stride);
    if (!d->room(bytes + 24)) {
      lost();
      return false;
    }
    d->wrote(bytes + 24);
    xcb_put_image(d->conn, XCB_IMAGE_FORMAT_Z_PIXMAP, id, gc, static_cast<uint16_t>(width), static_cast<uint16_t>(h),
                  0, static_cast<int16_t>(y), 0, d->visual.Depth, static_cast<uint32_t>(bytes),
                  frame.data() + static_cast<size_t>(y * stride));
  }
  if (!d->flush()) {
    lost();
    return false;
  }
  return true;
}

Error x11Window::resize(native::Size s) {
  if (dead) return ErrParentGone;
  if (s.Width <= 0 || s.Height <= 0 || s.Width > kMaxSide || s.Height > kMaxSide) {
    return Error::New("native: invalid size");
  }
  if (!connected()) return ErrParentGone;
  if (s.Width == width && s.Height == height) return {};
  width = s.Width;
  height = s.Height;
  frameOK = false;
  const uint32_t values[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  xcb_configure_window(d->conn, id, x11SizeMask, values);
  if (!d->flush()) lost();
  return {};
}

void x11Window::setBackground(image::Color c) {
  if (dead || !connected()) return;
  const uint32_t pixel = d->visual.Pixel(c.R, c.G, c.B);
  if (pixel == background) return;
  background = pixel;
  {
    pipeGuard guard;
    xcb_change_window_attributes(d->conn, id, XCB_CW_BACK_PIXEL, &pixel);
    // What lies beyond the frame is repainted now; the server clips the
    // two strips to the window, whatever size the host gave it.
    constexpr uint16_t kAll = 0x7FFF;
    if (width < kAll) xcb_clear_area(d->conn, 0, id, static_cast<int16_t>(width), 0, kAll, kAll);
    if (height < kAll) xcb_clear_area(d->conn, 0, id, 0, static_cast<int16_t>(height), kAll, kAll);
  }
  if (!d->flush()) lost();
}

int x11Window::pump(int limit) {
  if (closed_) return 0;
  int n = 0;
  if (connected() && d->roundTrip()) {
    while (n < limit) {
      // After the round trip everything the server made is queued here.
      xcbPtr<xcb_generic_event_t> ev(xcb_poll_for_queued_event(d->conn));
      if (!ev) break;
      ++n;
      // Errors of requests sent without a check (type 0) are dropped.
      if ((ev->response_type & 0x7F) != 0) handle(ev.get());
      // A handler may have closed the window: the connection is gone.
      if (closed_) return n;
      if (!d->usable()) break;
    }
  }
  // Not closed here: a handler's close returned above.
  if (!d->usable()) lost();
  if (dead && !destroyReported_) {
    destroyReported_ = true;
    resetKeys();
    deliver(EventDestroyed);
    ++n;
  }
  return n;
}

bool x11Window::alive() {
  if (dead || !connected()) return false;
  const bool ok = static_cast<bool>(
      d->get<xcb_get_window_attributes_reply_t>(xcb_get_window_attributes(d->conn, id)));
  return connected() && ok;
}

void x11Window::close() {
  if (closed_) return;
  if (!dead && d->usable()) {
    xcb_destroy_window(d->conn, id);
    // The destruction reaches the server before the connection closes.
    d->roundTrip();
  }
  closed_ = true;
  dead = true;
  d->disconnect();
}

Result<std::shared_ptr<Window>> openX11(uintptr_t parent, Options options, x11Window** backend) {
  if (options.Size.Width <= 0 || options.Size.Height <= 0 || options.Size.Width > kMaxSide ||
      options.Size.Height > kMaxSide) {
    return Unexpected(Error::New("native: invalid parent or size"));
  }
  // X resource IDs are 32-bit: anything larger names no window.
  if (parent == 0 || parent > std::numeric_limits<uint32_t>::max()) {
    return Unexpected(parent == 0 ? Error::New("native: invalid parent or size") : Error(ErrParentGone));
  }
  auto d = std::make_unique<x11Display>();
  if (Error err = d->connect()) return Unexpected(std::move(err));
  if (Error err = openBackend(*d, static_cast<uint32_t>(parent))) return Unexpected(std::move(err));
  auto win = std::make_unique<x11Window>(std::move(d));
  if (Error err = win->openChild(static_cast<uint32_t>(parent), options)) return Unexpected(std::move(err));
  x11Window* raw = win.get();
  std::shared_ptr<Window> handle = Window::Wrap(std::move(win), std::move(options.Handler));
  raw->w = handle.get();
  if (backend != nullptr) *backend = raw;
  return handle;
}

Result<std::shared_ptr<Window>> Open(std::string_view platform, uintptr_t parent, Options options) {
  if (parent == 0 || options.Size.Width <= 0 || options.Size.Height <= 0) {
    return Unexpected(Error::New("native: invalid parent or size"));
  }
  if (!Supports(platform)) return Unexpected(ErrUnsupported);
  return openX11(parent, std::move(options));
}

}  // namespace tessel::native
