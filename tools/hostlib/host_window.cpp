/*
 * Opens an X11 window that another client can put its windows in, follows those children through
 * events, injects input and reads back the pixels. Open builds the connection and window, and the
 * other methods rely on both being there. State derived from events (children, received keys,
 * close requests, user resizes) changes only in handle(), so it is as fresh as the last Dispatch.
 * Width and height are instead the last size asked for by Open or Resize. Resize keeps a list of
 * its own requests, which handle() uses to tell their notifications from a user's resize.
 */
#include "tools/hostlib/host_window.h"

#include <png.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "tessel/core/format.h"

namespace tessel::host {

namespace {

// Owns a reply, error or similar block that xcb allocated with malloc, and frees it on scope exit;
// a null pointer is fine. It is copyable by default, but a copy would free the same block twice,
// so keep one per pointer.
template <class T>
struct Freed {
  T* p;
  ~Freed() { std::free(p); }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

xcb_atom_t intern(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie) {
  // A failed request gives a null reply, which becomes XCB_ATOM_NONE; Open then leaves out the
  // properties that need that atom.
  Freed<xcb_intern_atom_reply_t> r{xcb_intern_atom_reply(c, cookie, nullptr)};
  return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Only queues the request. Splitting asking from waiting lets several atoms share one round trip.
// The 0 means the atom is created if it doesn't exist yet.
xcb_intern_atom_cookie_t askAtom(xcb_connection_t* c, const char* name) {
  return xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
}

// One colour channel of a TrueColor pixel, scaled to 8 bits.
uint8_t channel(uint32_t pixel, uint32_t mask) {
  // Must come first: countr_zero of 0 is 32, and shifting a 32-bit value by that much is
  // undefined.
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask);
  int bits = std::popcount(mask);
  uint32_t v = (pixel & mask) >> shift;
  // Wide channels keep their top 8 bits: with 10 bits, 1023 >> 2 is 255.
  if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
  // Narrow channels are scaled with rounding so that full intensity reaches 255. For mask 0xF800
  // there are 5 bits and max is 31: 31 gives 7920 / 31 = 255, and 16 gives 4095 / 31 = 132.
  uint32_t max = (uint32_t{1} << bits) - 1;
  return static_cast<uint8_t>((v * 255 + max / 2) / max);
}

}  // namespace

Result<std::unique_ptr<HostWindow>> HostWindow::Open(const std::string& title, int width,
                                                     int height, bool selectKeys) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    return Unexpected(Error::New("no X display: DISPLAY is not set"));
  }
  // The constructor is private, so make_unique can't call it. From here on, an early return
  // destroys the object, and the destructor closes the connection.
  std::unique_ptr<HostWindow> w(new HostWindow());
  w->display_ = display;
  int screenNumber = 0;
  w->conn_ = xcb_connect(nullptr, &screenNumber);
  // xcb_connect returns an object even when it fails, so the error must be asked for, and that
  // object still has to be disconnected.
  if (int e = xcb_connection_has_error(w->conn_)) {
    return Unexpected(Errorf("cannot connect to the X display %q (xcb error %d)", w->display_, e));
  }
  xcb_connection_t* c = w->conn_;
  const xcb_setup_t* setup = xcb_get_setup(c);
  // xcb gives the default screen as an index, but the setup only offers an iterator, so the index
  // counts down to 0 on the way.
  for (auto it = xcb_setup_roots_iterator(setup); it.rem; --screenNumber, xcb_screen_next(&it)) {
    if (screenNumber == 0) {
      w->screen_ = it.data;
      break;
    }
  }
  if (w->screen_ == nullptr) {
    return Unexpected(Errorf("X display %q: no such screen", w->display_));
  }
  // This reply is cached and owned by the connection, so unlike the others it must not be freed.
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
  w->xtest_ = xtest != nullptr && xtest->present;

  auto protocols = askAtom(c, "WM_PROTOCOLS");
  auto del = askAtom(c, "WM_DELETE_WINDOW");
  auto netName = askAtom(c, "_NET_WM_NAME");
  auto utf8 = askAtom(c, "UTF8_STRING");
  // All four requests are already queued when the first reply is awaited, so the lookups cost
  // about one round trip.
  w->protocols_ = intern(c, protocols);
  w->deleteWindow_ = intern(c, del);
  xcb_atom_t netNameAtom = intern(c, netName);
  xcb_atom_t utf8Atom = intern(c, utf8);

  w->window_ = xcb_generate_id(c);
  // The first mask reports changes to this window, the second those of its direct children.
  // Without the latter handle() would never learn of an embedded window.
  uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  if (selectKeys) mask |= XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
  // The values must follow the order of their bits in the value mask, lowest first: back pixel,
  // then event mask.
  uint32_t values[] = {w->screen_->black_pixel, mask};
  auto created = xcb_create_window_checked(
      c, XCB_COPY_FROM_PARENT, w->window_, w->screen_->root, 0, 0, static_cast<uint16_t>(width),
      static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, w->screen_->root_visual,
      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  // Waits for the server's verdict, so a refused size is reported here and not as a stray error
  // event later.
  if (Freed<xcb_generic_error_t> err{xcb_request_check(c, created)}) {
    // No such window exists, so the ID is cleared to keep the destructor from destroying it.
    w->window_ = 0;
    return Unexpected(Errorf("cannot create a %d × %d window (X error %d)", width, height,
                             static_cast<int>(err->error_code)));
  }
  w->width_ = width;
  w->height_ = height;

  auto len = static_cast<uint32_t>(title.size());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      len, title.data());
  if (netNameAtom != XCB_ATOM_NONE && utf8Atom != XCB_ATOM_NONE) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->window_, netNameAtom, utf8Atom, 8, len,
                        title.data());
  }
  // WM_CLASS holds two strings, instance and class, each ending in a zero byte. sizeof counts the
  // embedded zero and the final one, 24 bytes in all, where strlen would stop after the first
  // name.
  static const char kClass[] = "tessel-host\0tessel-host";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      sizeof kClass, kClass);
  // Announces that the window wants a message when the user closes it. Without this property a
  // window manager may simply cut the connection.
  if (w->protocols_ != XCB_ATOM_NONE && w->deleteWindow_ != XCB_ATOM_NONE) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->window_, w->protocols_, XCB_ATOM_ATOM, 32, 1,
                        &w->deleteWindow_);
  }
  w->sync();
  return w;
}

HostWindow::~HostWindow() {
  if (conn_ == nullptr) return;
  if (window_ != 0 && !Broken()) {
    xcb_destroy_window(conn_, window_);
    // Disconnecting doesn't send what is still buffered, so the destroy request has to be flushed
    // first.
    xcb_flush(conn_);
  }
  xcb_disconnect(conn_);
}

int HostWindow::Fd() const noexcept { return xcb_get_file_descriptor(conn_); }

bool HostWindow::Broken() const noexcept { return xcb_connection_has_error(conn_) != 0; }

// A round trip: every request sent before has been handled by the server
// when its reply arrives.
void HostWindow::sync() {
  // The answer itself is unused. On a broken connection the reply is null and this returns at
  // once, so callers that must know check Broken() afterwards.
  Freed<xcb_get_input_focus_reply_t> r{
      xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)};
}

void HostWindow::Map() {
  xcb_map_window(conn_, window_);
  sync();
}

void HostWindow::Unmap() {
  xcb_unmap_window(conn_, window_);
  sync();
}

void HostWindow::TakeFocus() {
  // The server accepts this only for a viewable window, so Map must come first. If the window
  // later stops being viewable, focus goes to its parent.
  xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_PARENT, window_, XCB_CURRENT_TIME);
  sync();
}

void HostWindow::ResizeChildren(int width, int height) {
  const uint32_t values[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  // Reaches only the children that handle() has recorded, so Dispatch must have run since they
  // appeared.
  for (const Child& c : children_) {
    xcb_configure_window(conn_, c.id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
  }
  sync();
}

void HostWindow::Dispatch() {
  while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
    handle(ev);
    std::free(ev);
  }
}

// Updates the state from one event, which stays owned by Dispatch. X errors have response type 0
// and fall through to the default case, as do events of no interest.
void HostWindow::handle(xcb_generic_event_t* ev) {
  auto find = [this](uint32_t id) {
    for (size_t i = 0; i < children_.size(); ++i) {
      if (children_[i].id == id) return i;
    }
    // The size of the list serves as "not found"; callers compare with it before indexing.
    return children_.size();
  };
  // Adds the child, or updates it if known, so creation followed by mapping yields one entry.
  // seenChild_ is never reset, which is how ChildrenGone tells "all left" from "none came yet".
  auto add = [&](uint32_t id, bool mapped) {
    size_t i = find(id);
    if (i == children_.size()) {
      children_.push_back({id, mapped});
    } else {
      children_[i].mapped = mapped;
    }
    seenChild_ = true;
  };
  auto remove = [&](uint32_t id) {
    size_t i = find(id);
    if (i != children_.size()) children_.erase(children_.begin() + static_cast<ptrdiff_t>(i));
  };

  // The top bit marks events made by SendEvent and is masked off to get the type. Close messages
  // from a window manager arrive that way and would otherwise match no case.
  switch (ev->response_type & 0x7F) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
      // Press and release events share one layout, so one cast serves both.
      auto* k = reinterpret_cast<xcb_key_press_event_t*>(ev);
      keys_.push_back({(ev->response_type & 0x7F) == XCB_KEY_PRESS, k->detail, (ev->response_type & 0x80) != 0});
      break;
    }
    case XCB_CLIENT_MESSAGE: {
      auto* m = reinterpret_cast<xcb_client_message_event_t*>(ev);
      // The same message type carries other protocols too, so the first data word must also name
      // WM_DELETE_WINDOW. The check for XCB_ATOM_NONE covers a failed atom lookup.
      if (m->window == window_ && m->format == 32 && protocols_ != XCB_ATOM_NONE &&
          m->type == protocols_ && m->data.data32[0] == deleteWindow_) {
        closeRequested_ = true;
      }
      break;
    }
    case XCB_CREATE_NOTIFY: {
      auto* e = reinterpret_cast<xcb_create_notify_event_t*>(ev);
      if (e->parent == window_) add(e->window, false);
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(ev);
      // The window's own notifications come through the same connection with e->window equal to
      // window_; they must not be taken for a child's.
      if (e->event == window_ && e->window != window_) remove(e->window);
      break;
    }
    case XCB_MAP_NOTIFY: {
      auto* e = reinterpret_cast<xcb_map_notify_event_t*>(ev);
      if (e->event == window_ && e->window != window_) add(e->window, true);
      break;
    }
    case XCB_UNMAP_NOTIFY: {
      auto* e = reinterpret_cast<xcb_unmap_notify_event_t*>(ev);
      if (e->event == window_ && e->window != window_) {
        size_t i = find(e->window);
        if (i != children_.size()) children_[i].mapped = false;
      }
      break;
    }
    case XCB_REPARENT_NOTIFY: {
      // Toolkits that make their window on the root and move it in, or
      // take it out again.
      auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(ev);
      // Our own window being moved, typically into a window manager's frame, says nothing about
      // children.
      if (e->window == window_) break;
      if (e->parent == window_) {
        // Recorded as unmapped even if it was visible before: the server unmaps a mapped window to
        // reparent it and maps it again afterwards, so a MapNotify follows.
        add(e->window, false);
      } else if (e->event == window_) {
        remove(e->window);
      }
      break;
    }
    case XCB_CONFIGURE_NOTIFY: {
      auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
      if (e->window != window_) break;
      // The server reports our own resizes too, in order, and may do so
      // after a later one was asked for: a size we set is ours (and so is
      // every one set before it), not the user's.
      const std::pair<int, int> size(e->width, e->height);
      auto own = std::find(configured_.begin(), configured_.end(), size);
      if (own != configured_.end()) {
        // Drops the match and everything older. With 400 × 300 and 500 × 300 pending, a
        // notification of 500 × 300 clears both, so a skipped intermediate size can't linger and
        // hide a later resize by the user.
        configured_.erase(configured_.begin(), own + 1);
      } else if (e->width != width_ || e->height != height_) {
        // Only the latest size is kept, and width_ and height_ stay as they are: the caller takes
        // the size and decides whether to adopt it through Resize.
        userSize_ = size;
      }
      break;
    }
    default:
      break;
  }
}

bool HostWindow::HasMappedChild() const noexcept {
  for (const Child& c : children_) {
    if (c.mapped) return true;
  }
  return false;
}

// WM_NORMAL_HINTS: flags, then x, y, width, height (unused), the minimum
// and maximum sizes, increments, aspects, base size and gravity.
void HostWindow::setHints(int width, int height, bool fixed) {
  // Replaces the whole property, so a call with fixed false sends zero flags and lifts limits set
  // earlier.
  uint32_t hints[18] = {};
  if (fixed) {
    hints[0] = 16 | 32;  // PMinSize | PMaxSize
    hints[5] = hints[7] = static_cast<uint32_t>(width);
    hints[6] = hints[8] = static_cast<uint32_t>(height);
  }
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS,
                      XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
}

void HostWindow::Resize(int width, int height, bool fixed) {
  // Sent before the new size, so a window manager doesn't judge the request by the limits of the
  // old one. It also runs when the size is unchanged, since fixed may have changed.
  setHints(width, height, fixed);
  if (width != width_ || height != height_) {
    uint32_t values[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    xcb_configure_window(conn_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    width_ = width;
    height_ = height;
    // Bounds the list at 16 by forgetting the oldest request, in case notifications for some sizes
    // never come.
    if (configured_.size() == 16) configured_.erase(configured_.begin());
    configured_.emplace_back(width, height);
  }
  // Flushes without waiting for the server, so the notification arrives later and is matched
  // through configured_.
  xcb_flush(conn_);
}

std::optional<std::pair<int, int>> HostWindow::TakeUserResize() {
  auto s = userSize_;
  userSize_.reset();
  // The request may be out of date by now: if Resize has since set that same size, there is
  // nothing left to adopt.
  if (s && s->first == width_ && s->second == height_) return std::nullopt;
  return s;
}

Error HostWindow::fake(uint8_t type, uint8_t detail, int x, int y) {
  if (!xtest_) return Error::New("the X server has no XTEST extension to click with");
  // XTEST moves the pointer in root coordinates, so the point is translated first. Asking each
  // time keeps it right after the window has been moved or reparented.
  Freed<xcb_translate_coordinates_reply_t> at{xcb_translate_coordinates_reply(
      conn_,
      xcb_translate_coordinates(conn_, window_, screen_->root, static_cast<int16_t>(x),
                                static_cast<int16_t>(y)),
      nullptr)};
  if (!at) return Error::New("cannot find the window on the screen");
  // The motion goes ahead of the button, because a button event happens wherever the pointer is.
  xcb_test_fake_input(conn_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen_->root, at->dst_x,
                      at->dst_y, 0);
  if (type != 0) xcb_test_fake_input(conn_, type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  // Makes the server handle the input before the method returns; events it causes in this window
  // still need a Dispatch.
  sync();
  if (Broken()) return Error::New("the X connection broke");
  return {};
}

Error HostWindow::Press(int x, int y, uint8_t button) { return fake(XCB_BUTTON_PRESS, button, x, y); }
Error HostWindow::Release(int x, int y, uint8_t button) { return fake(XCB_BUTTON_RELEASE, button, x, y); }
Error HostWindow::Move(int x, int y) { return fake(0, 0, x, y); }

uint8_t HostWindow::Keycode(uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(conn_);
  const uint8_t lo = setup->min_keycode, hi = setup->max_keycode;
  // The last argument is a count, so both ends of the range are included: 8 to 255 asks for 248
  // keycodes.
  Freed<xcb_get_keyboard_mapping_reply_t> map{xcb_get_keyboard_mapping_reply(
      conn_, xcb_get_keyboard_mapping(conn_, lo, static_cast<uint8_t>(hi - lo + 1)), nullptr)};
  if (!map) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.p);
  const int per = map->keysyms_per_keycode;
  const int n = xcb_get_keyboard_mapping_keysyms_length(map.p);
  // The symbols form a flat table with per entries for each keycode, and only the first entry of a
  // row is compared. With lo 8 and per 7, a match at i = 14 is keycode 10. Testing per > 0 keeps
  // the loop from never advancing.
  for (int i = 0; per > 0 && i + per <= n; i += per) {
    if (syms[i] == keysym) return static_cast<uint8_t>(lo + i / per);
  }
  return 0;
}

Error HostWindow::Key(uint32_t keysym, bool press) {
  if (!xtest_) return Error::New("the X server has no XTEST extension to type with");
  const uint8_t code = Keycode(keysym);
  if (code == 0) return Errorf("no key carries keysym 0x%X", keysym);
  xcb_test_fake_input(conn_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  sync();
  if (Broken()) return Error::New("the X connection broke");
  return {};
}

Result<RGBImage> HostWindow::Capture() {
  const int w = width_, h = height_;
  // GetImage of a window reads only what is on the screen; it fails with
  // BadMatch for any part outside.
  Freed<xcb_translate_coordinates_reply_t> at{xcb_translate_coordinates_reply(
      conn_, xcb_translate_coordinates(conn_, window_, screen_->root, 0, 0), nullptr)};
  // Checked up front to give a message with the actual geometry. If the translation itself failed,
  // the check is skipped and GetImage below reports the trouble.
  if (at && (at->dst_x < 0 || at->dst_y < 0 || at->dst_x + w > screen_->width_in_pixels ||
             at->dst_y + h > screen_->height_in_pixels)) {
    return Unexpected(Errorf(
        "screenshot: the window (%d × %d at %d,%d) does not fit on the %d × %d screen, and "
        "GetImage reads only what is on it",
        w, h, at->dst_x, at->dst_y, screen_->width_in_pixels, screen_->height_in_pixels));
  }
  xcb_generic_error_t* rawErr = nullptr;
  Freed<xcb_get_image_reply_t> img{xcb_get_image_reply(
      conn_,
      xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, 0, 0, static_cast<uint16_t>(w),
                    static_cast<uint16_t>(h), ~0u),
      &rawErr)};
  Freed<xcb_generic_error_t> err{rawErr};
  // A broken connection can leave both the image and the error null, which is reported as error 0.
  if (!img) {
    return Unexpected(Errorf("screenshot: GetImage failed (X error %d)",
                             err ? static_cast<int>(err->error_code) : 0));
  }
  const int depth = img->depth;
  const xcb_setup_t* setup = xcb_get_setup(conn_);
  int bpp = 0, pad = 0;
  // Depth alone doesn't give the storage size: depth 24 is commonly stored in 32 bits. The
  // server's format list supplies that and the row padding.
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth == depth) {
      bpp = it.data->bits_per_pixel;
      pad = it.data->scanline_pad;
    }
  }
  // The channel masks belong to the visual, so the image's visual ID has to be looked up among
  // those of the screen.
  const xcb_visualtype_t* visual = nullptr;
  for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == img->visual) visual = v.data;
    }
  }
  bool trueColor = visual != nullptr && visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR;
  // A depth without a format entry leaves bpp and pad at 0 and is refused here, before pad is used
  // as a divisor.
  if (!trueColor || (bpp != 16 && bpp != 24 && bpp != 32) || pad == 0) {
    return Unexpected(Errorf(
        "screenshot: depth %d at %d bits a pixel%s is not supported (TrueColor at 16, 24 or 32 "
        "bits a pixel is)",
        depth, bpp, trueColor ? "" : " without a TrueColor visual"));
  }
  // Each row is rounded up to a multiple of pad bits. For w = 5 at 24 bits with pad 32, 120 bits
  // become 128, so a row takes 16 bytes.
  const size_t stride = (static_cast<size_t>(w) * bpp + pad - 1) / pad * pad / 8;
  const size_t bytes = static_cast<size_t>(xcb_get_image_data_length(img.p));
  // Keeps the loops below from reading past the end of the reply.
  if (bytes < stride * static_cast<size_t>(h)) {
    return Unexpected(Errorf("screenshot: GetImage sent %d bytes for %d rows of %d", bytes, h,
                             stride));
  }
  // Points into the reply, so img must outlive the loops.
  const uint8_t* data = xcb_get_image_data(img.p);
  const bool msb = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  const int step = bpp / 8;
  RGBImage out{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3)};
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = data + stride * static_cast<size_t>(y);
    uint8_t* dst = out.pixels.data() + static_cast<size_t>(y) * w * 3;
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = row + static_cast<size_t>(x) * step;
      uint32_t pixel = 0;
      for (int b = 0; b < step; ++b) {
        // Assembles the pixel in the server's byte order, whatever this machine's is. With 3 bytes
        // the shifts are 16, 8, 0 when the most significant byte comes first, and 0, 8, 16
        // otherwise.
        int shift = msb ? 8 * (step - 1 - b) : 8 * b;
        pixel |= uint32_t{p[b]} << shift;
      }
      dst[3 * x] = channel(pixel, visual->red_mask);
      dst[3 * x + 1] = channel(pixel, visual->green_mask);
      dst[3 * x + 2] = channel(pixel, visual->blue_mask);
    }
  }
  return out;
}

Error WritePNG(const std::string& path, const RGBImage& image) {
  png_image png;
  // libpng requires the structure to be zeroed, apart from the fields set here, before its first
  // use.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  // The stride is width × 3 because the rows of RGBImage have no padding. The 0 says that no
  // conversion to 8 bits is needed, and the null that there is no colour map.
  int ok = png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(),
                                   static_cast<png_int_32>(image.width * 3), nullptr);
  std::string message = png.message;
  png_image_free(&png);
  if (!ok) return Errorf("%s: cannot write the PNG: %s", path, message);
  return {};
}

}  // namespace tessel::host
