// X events into Events: pointer, keys (with forwarding of unused keys to
// the host), focus and lifetime, XEMBED messages, pointer capture and the
// clipboard receiver.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "tessel/core/utf.h"
#include "tessel/ui/native/x11_window.h"

namespace tessel::native {
namespace {

constexpr uint32_t kXembedEmbeddedNotify = 0;
constexpr uint32_t kXembedWindowDeactivate = 2;
constexpr uint32_t kXembedRequestFocus = 3;
constexpr uint32_t kXembedFocusIn = 4;
constexpr uint32_t kXembedFocusOut = 5;

constexpr uint8_t kNotifyNormal = 0;
constexpr uint8_t kNotifyInferior = 2;
constexpr uint8_t kNotifyPointer = 5;

// How far up the tree a key target is looked for; host trees are a few
// levels deep.
constexpr int kMaxTreeDepth = 64;

ButtonMask x11Buttons(uint16_t state) {
  ButtonMask m = 0;
  if (state & XCB_BUTTON_MASK_1) m |= 1u << ButtonLeft;
  if (state & XCB_BUTTON_MASK_2) m |= 1u << ButtonMiddle;
  if (state & XCB_BUTTON_MASK_3) m |= 1u << ButtonRight;
  return m;
}

uint8_t x11Modifiers(uint16_t state) {
  uint8_t m = 0;
  if (state & xShiftMask) m |= ModShift;
  if (state & xControlMask) m |= ModControl;
  if (state & xMod1Mask) m |= ModAlt;
  if (state & xMod4Mask) m |= ModMeta;
  if (state & xLockMask) m |= ModCapsLock;
  return m;
}

Button x11Button(uint8_t b) {
  switch (b) {
    case 1: return ButtonLeft;
    case 2: return ButtonMiddle;
    case 3: return ButtonRight;
    case 8: return ButtonX1;
    case 9: return ButtonX2;
    default: return ButtonNone;
  }
}

std::string latin1String(const uint8_t* p, size_t n) {
  std::string s;
  s.reserve(n);
  for (size_t i = 0; i < n; ++i) appendUTF8(s, p[i]);
  return s;
}

// UTF-8 from another client, with every invalid sequence replaced.
std::string utf8String(const uint8_t* p, size_t n) {
  const std::string_view in(reinterpret_cast<const char*>(p), n);
  std::string s;
  s.reserve(n);
  size_t i = 0;
  char32_t r = 0;
  while (i < in.size()) {
    decodeUTF8(in, i, r);
    appendUTF8(s, r);
  }
  return s;
}

}  // namespace

void x11Window::handle(const xcb_generic_event_t* ev) {
  const uint8_t type = ev->response_type & 0x7F;
  switch (type) {
    case XCB_MOTION_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(ev);
      if (!mine(e->event)) return;
      if (std::abs(e->event_x - lastPress.x) > doubleClickDistance ||
          std::abs(e->event_y - lastPress.y) > doubleClickDistance) {
        lastPress.movedAway = true;
      }
      pointer(EventPointerMove, e->event_x, e->event_y, e->state);
      return;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
      const auto* e = reinterpret_cast<const xcb_button_press_event_t*>(ev);
      if (mine(e->event)) button(e, type == XCB_BUTTON_PRESS);
      return;
    }
    case XCB_EXPOSE: {
      const auto* e = reinterpret_cast<const xcb_expose_event_t*>(ev);
      if (!mine(e->window) || e->count != 0) return;
      // Repaint from the kept frame; the content is not asked to draw.
      if (frameOK && !put(0, height)) return;
      deliver(EventExpose);
      return;
    }
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_enter_notify_event_t*>(ev);
      if (mine(e->event)) crossing(e, type == XCB_ENTER_NOTIFY);
      return;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
      const auto* e = reinterpret_cast<const xcb_key_press_event_t*>(ev);
      if (mine(e->event)) key(e, type == XCB_KEY_PRESS);
      return;
    }
    case XCB_SELECTION_NOTIFY:
      receiveClipboard(reinterpret_cast<const xcb_selection_notify_event_t*>(ev));
      return;
    case XCB_CLIENT_MESSAGE:
      embedMessage(reinterpret_cast<const xcb_client_message_event_t*>(ev));
      return;
    default:
      handleSystem(ev, type);
      return;
  }
}

void x11Window::pointer(EventKind kind, int16_t x, int16_t y, uint16_t state) {
  Event out;
  out.Kind = kind;
  out.X = x;
  out.Y = y;
  out.Buttons = x11Buttons(state);
  out.Mods = x11Modifiers(state);
  out.RawState = state;
  deliver(out);
}

void x11Window::crossing(const xcb_enter_notify_event_t* e, bool enter) {
  // While our grab is active the server reports no crossing to us (the
  // grab's mask has none): one that arrives for an event after the
  // GrabPointer means the grab is gone, because the window became
  // unviewable (the host hid it) or the grab ended. The crossing that our
  // own UngrabPointer causes comes with grabbed already cleared, or with
  // a sequence from before a grab taken again since.
  if (grabbed && e->mode != XCB_NOTIFY_MODE_GRAB && static_cast<uint16_t>(e->sequence - grabSequence) < 0x8000) {
    grabbed = false;
    deliver(EventCaptureLost);
    if (closed_) return;
  }
  pointer(enter ? EventPointerEnter : EventPointerLeave, e->event_x, e->event_y, e->state);
}

int32_t x11Window::countClicks(const xcb_button_press_event_t* e) {
  const pressRecord& p = lastPress;
  // Time 0 is CurrentTime, no moment at all: such presses never pair.
  const bool again = p.clicks > 0 && !p.movedAway && p.button == e->detail && e->time != 0 && p.time != 0 &&
                     e->time - p.time <= doubleClickMs && std::abs(e->event_x - p.x) <= doubleClickDistance &&
                     std::abs(e->event_y - p.y) <= doubleClickDistance;
  const int32_t clicks = again && p.clicks < std::numeric_limits<int32_t>::max() ? p.clicks + 1 : 1;
  lastPress = {e->detail, e->time, e->event_x, e->event_y, clicks, false};
  return clicks;
}

void x11Window::button(const xcb_button_press_event_t* e, bool press) {
  Event out;
  out.X = e->event_x;
  out.Y = e->event_y;
  out.Buttons = x11Buttons(e->state);
  out.Mods = x11Modifiers(e->state);
  out.Clicks = 1;
  out.RawButton = e->detail;
  out.RawState = e->state;
  if (e->detail >= 4 && e->detail <= 7) {
    // Wheel buttons: a press is one step, a release nothing.
    if (!press) return;
    out.Kind = EventWheel;
    switch (e->detail) {
      case 4: out.WheelY = 1; break;
      case 5: out.WheelY = -1; break;
      case 6: out.WheelX = -1; break;
      default: out.WheelX = 1; break;
    }
  } else {
    out.Kind = press ? EventPointerDown : EventPointerUp;
    out.Button = x11Button(e->detail);
    if (press) {
      out.Clicks = countClicks(e);
    } else if (lastPress.button == e->detail && lastPress.clicks > 0) {
      out.Clicks = lastPress.clicks;
    }
  }
  deliver(out);
}

bool x11Window::takeEcho(const x11KeyID& k) {
  auto& echoes = d->echoes;
  const auto it = std::find(echoes.begin(), echoes.end(), k);
  if (it == echoes.end()) return false;
  echoes.erase(it);
  return true;
}

void x11Window::addEcho(const x11KeyID& k) {
  auto& echoes = d->echoes;
  if (echoes.size() >= x11EchoLimit) echoes.erase(echoes.begin());
  echoes.push_back(k);
}

void x11Window::resetKeys() {
  d->keys.fill(x11HeldKey{});
  d->lastKey = x11KeyID{};
  d->echoes.clear();
}

void x11Window::key(const xcb_key_press_event_t* e, bool press) {
  const x11KeyID id{press, e->detail, e->time};
  // A key this window sent to the host, coming back (an XEMBED embedder
  // passes the keys its window gets on to the embedded client): it was
  // used when it first came.
  if (takeEcho(id)) return;

  const uint32_t sym = d->keymap.lookup(e->detail, e->state);
  Event out;
  out.Kind = press ? EventKeyDown : EventKeyUp;
  out.Key = keysymKey(sym);
  out.Mods = x11Modifiers(e->state);
  out.RawKey = sym;
  out.x11Keycode = e->detail;
  out.RawState = e->state;
  out.Rune = (e->state & xControlMask) != 0 ? 0 : keysymRune(sym);
  // The event belongs to the pump and outlives the handler; a handler that
  // closed the window leaves nothing more to do.
  const bool used = deliver(out);
  if (closed_) return;

  const x11KeyID previous = d->lastKey;
  d->lastKey = id;
  const bool possible = !dead && d->usable();
  x11HeldKey& h = d->keys[e->detail];
  if (press) {
    const bool repeat = id.time != 0 && !previous.press && previous.code == id.code && previous.time == id.time;
    if (!h.down && !repeat) {
      h = x11HeldKey{};
      h.forwarded = !used;
      // No target found leaves target 0: nothing is forwarded.
      if (h.forwarded && possible) keyTarget(h.target, h.child, h.mask);
    }
    h.down = true;
    if (h.forwarded && possible) forwardKey(e, true, h);
  } else {
    if (h.forwarded && h.down && possible) forwardKey(e, false, h);
    h.down = false;
  }
}

bool x11Window::keyTarget(uint32_t& target, uint32_t& child, uint32_t& mask) {
  uint32_t w = id, first = 0;
  for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
    auto tree = d->get<xcb_query_tree_reply_t>(xcb_query_tree(d->conn, w));
    if (!tree) return false;
    const uint32_t parent = tree.value->parent;
    if (parent == XCB_WINDOW_NONE || parent == tree.value->root) {
      // Nobody above selects KeyPress (a host that reads its keys some
      // other way): the plug-in window's own parent gets the key,
      // delivered to the client that made it.
      if (first == 0) return false;
      target = first;
      child = id;
      mask = 0;
      return true;
    }
    auto attrs = d->get<xcb_get_window_attributes_reply_t>(xcb_get_window_attributes(d->conn, parent));
    if (!attrs) return false;
    if (first == 0) first = parent;
    if (attrs.value->all_event_masks & XCB_EVENT_MASK_KEY_PRESS) {
      target = parent;
      child = w;
      mask = XCB_EVENT_MASK_KEY_PRESS;
      return true;
    }
    // The host keeps keys from travelling further up.
    if (attrs.value->do_not_propagate_mask & XCB_EVENT_MASK_KEY_PRESS) return false;
    w = parent;
  }
  return false;
}

void x11Window::forwardKey(const xcb_key_press_event_t* e, bool press, const x11HeldKey& h) {
  if (h.target == 0) return;
  auto at = d->get<xcb_translate_coordinates_reply_t>(
      xcb_translate_coordinates(d->conn, id, h.target, e->event_x, e->event_y));
  if (!at) return;
  xcb_key_press_event_t out;
  std::memset(&out, 0, sizeof out);
  out.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
  out.detail = e->detail;
  out.sequence = e->sequence;
  out.time = e->time;
  out.root = e->root;
  out.event = h.target;
  out.child = h.child;
  out.root_x = e->root_x;
  out.root_y = e->root_y;
  out.event_x = at.value->dst_x;
  out.event_y = at.value->dst_y;
  out.state = e->state;
  out.same_screen = e->same_screen;
  // With mask 0 the server delivers to the client that made the target.
  const uint32_t mask = press ? h.mask : (h.mask != 0 ? XCB_EVENT_MASK_KEY_RELEASE : 0);
  static_assert(sizeof out == 32);
  {
    pipeGuard guard;
    xcb_send_event(d->conn, 0, h.target, mask, reinterpret_cast<const char*>(&out));
  }
  if (!d->flush()) {
    lost();
    return;
  }
  addEcho({press, e->detail, e->time});
}

void x11Window::handleSystem(const xcb_generic_event_t* ev, uint8_t type) {
  switch (type) {
    case XCB_FOCUS_IN: {
      const auto* e = reinterpret_cast<const xcb_focus_in_event_t*>(ev);
      if (!mine(e->event)) return;
      if (input != 0 && e->mode == kNotifyNormal && e->detail != kNotifyInferior && e->detail != kNotifyPointer) {
        deliver(EventFocusIn);
      }
      return;
    }
    case XCB_FOCUS_OUT: {
      const auto* e = reinterpret_cast<const xcb_focus_out_event_t*>(ev);
      if (!mine(e->event)) return;
      if (e->mode != kNotifyNormal || e->detail == kNotifyInferior) return;
      if (e->detail == kNotifyPointer && input != 0) return;
      deliver(EventFocusOut);
      return;
    }
    case XCB_UNMAP_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(ev);
      if (e->event != e->window || !mine(e->window)) return;
      resetKeys();
      // An unmapped window loses its grab; the focus loss says so.
      grabbed = false;
      deliver(EventFocusOut);
      return;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(ev);
      if (e->event != e->window || !mine(e->window)) return;
      resetKeys();
      dead = true;
      destroyReported_ = true;
      d->windows.erase(e->window);
      deliver(EventDestroyed);
      return;
    }
    case XCB_MAPPING_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_mapping_notify_event_t*>(ev);
      // A failed reload keeps the previous map.
      if (e->request == XCB_MAPPING_MODIFIER || e->request == XCB_MAPPING_KEYBOARD) (void)d->loadKeymap();
      return;
    }
    default:
      return;
  }
}

void x11Window::embedMessage(const xcb_client_message_event_t* e) {
  if (!mine(e->window) || d->atoms.embed == 0 || e->type != d->atoms.embed || e->format != 32) return;
  switch (e->data.data32[1]) {
    case kXembedEmbeddedNotify:
      embedder = e->data.data32[3];
      return;
    case kXembedWindowDeactivate:
    case kXembedFocusOut:
      deliver(EventFocusOut);
      return;
    case kXembedFocusIn:
      if (input != 0) deliver(EventFocusIn);
      return;
    default:
      return;
  }
}

void x11Window::focus() {
  if (dead || !connected()) return;
  {
    pipeGuard guard;
    if (embedder != 0) {
      xcb_client_message_event_t m;
      std::memset(&m, 0, sizeof m);
      m.response_type = XCB_CLIENT_MESSAGE;
      m.format = 32;
      m.window = embedder;
      m.type = d->atoms.embed;
      m.data.data32[0] = XCB_CURRENT_TIME;
      m.data.data32[1] = kXembedRequestFocus;
      xcb_send_event(d->conn, 0, embedder, 0, reinterpret_cast<const char*>(&m));
    } else {
      xcb_set_input_focus(d->conn, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    }
  }
  if (!d->flush()) lost();
}

bool x11Window::capture() {
  if (dead || !connected()) return false;
  const xcb_grab_pointer_cookie_t cookie =
      xcb_grab_pointer(d->conn, 0, id, XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_MOTION,
                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_WINDOW_NONE, XCB_CURSOR_NONE, XCB_CURRENT_TIME);
  auto r = d->get<xcb_grab_pointer_reply_t>(cookie);
  const bool ok = connected() && r && r.value->status == XCB_GRAB_STATUS_SUCCESS;
  if (ok) {
    grabbed = true;
    grabSequence = static_cast<uint16_t>(cookie.sequence);
  }
  return ok;
}

void x11Window::releaseCapture() {
  grabbed = false;
  if (dead || !connected()) return;
  {
    pipeGuard guard;
    xcb_ungrab_pointer(d->conn, XCB_CURRENT_TIME);
  }
  if (!d->flush()) lost();
}

Error x11Window::requestPaste() {
  if (dead || !connected()) return ErrParentGone;
  if (d->atoms.clipboard == 0 || d->atoms.utf8 == 0 || d->atoms.paste == 0) {
    return Error::New("native: X11 clipboard atoms are missing");
  }
  discardPaste();
  const uint32_t requestor = xcb_generate_id(d->conn);
  if (requestor == std::numeric_limits<uint32_t>::max()) return Error::New("native: X11 cannot allocate a window ID");
  {
    pipeGuard guard;
    // An unmapped input-only window of this connection receives the data.
    xcb_create_window(d->conn, 0, requestor, d->screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_convert_selection(d->conn, requestor, d->atoms.clipboard, d->atoms.utf8, d->atoms.paste, XCB_CURRENT_TIME);
  }
  pasteRequestor = requestor;
  pasteTarget = d->atoms.utf8;
  if (!d->flush()) {
    lost();
    return ErrParentGone;
  }
  return {};
}

void x11Window::discardPaste() {
  if (pasteRequestor != 0 && d->usable()) {
    {
      pipeGuard guard;
      xcb_destroy_window(d->conn, pasteRequestor);
    }
    if (!d->flush()) lost();
  }
  pasteRequestor = 0;
  pasteTarget = 0;
}

void x11Window::receiveClipboard(const xcb_selection_notify_event_t* e) {
  if (pasteRequestor == 0 || e->requestor != pasteRequestor) return;
  if (pasteTarget == 0 || e->selection != d->atoms.clipboard || e->target != pasteTarget) return;
  if (e->property == XCB_ATOM_NONE && e->target == d->atoms.utf8) {
    // The owner refused UTF-8: ask once more for Latin-1.
    pasteTarget = XCB_ATOM_STRING;
    {
      pipeGuard guard;
      xcb_convert_selection(d->conn, pasteRequestor, d->atoms.clipboard, XCB_ATOM_STRING, d->atoms.paste,
                            XCB_CURRENT_TIME);
    }
    if (!d->flush()) lost();
    return;
  }
  Event out;
  out.Kind = EventClipboard;
  // A request was only made with the paste atom known (not None).
  if (e->property == d->atoms.paste) {
    auto r = d->get<xcb_get_property_reply_t>(xcb_get_property(d->conn, 1, pasteRequestor, d->atoms.paste,
                                                               XCB_GET_PROPERTY_TYPE_ANY, 0, maxClipboardBytes / 4));
    if (r && r.value->type == pasteTarget && r.value->format == 8 && r.value->bytes_after == 0) {
      const auto* bytes = static_cast<const uint8_t*>(xcb_get_property_value(r.value.get()));
      const int n = xcb_get_property_value_length(r.value.get());
      const size_t len = n > 0 ? static_cast<size_t>(n) : 0;
      out.Text = pasteTarget == XCB_ATOM_STRING ? latin1String(bytes, len) : utf8String(bytes, len);
      out.Ok = true;
    }
  }
  discardPaste();
  deliver(out);
}

}  // namespace tessel::native
