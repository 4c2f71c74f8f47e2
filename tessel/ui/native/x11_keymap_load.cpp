// Loading the keyboard mapping from the server; the translation itself is
// in keymap.cpp.

#include <algorithm>

#include "tessel/ui/native/x11_display.h"

namespace tessel::native {

Error x11Display::loadKeymap() {
  if (!usable()) return errConnectionLost;
  const int minCode = setup->min_keycode, maxCode = setup->max_keycode;
  if (maxCode < minCode) return Error::New("native: X11 keycode range is empty");

  // A count field of one byte: a server claiming all 256 codes gets 255.
  const int count = std::min(255, maxCode - minCode + 1);
  auto map = get<xcb_get_keyboard_mapping_reply_t>(
      xcb_get_keyboard_mapping(conn, setup->min_keycode, static_cast<uint8_t>(count)));
  if (!map) return map.error ? x11Error(map.error.get(), "GetKeyboardMapping") : errConnectionLost;
  x11Keymap next;
  next.minKeycode = minCode;
  next.perCode = map.value->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.value.get());
  const int length = xcb_get_keyboard_mapping_keysyms_length(map.value.get());
  if (length > 0) next.syms.assign(syms, syms + length);

  auto mods = get<xcb_get_modifier_mapping_reply_t>(xcb_get_modifier_mapping(conn));
  if (!mods) return mods.error ? x11Error(mods.error.get(), "GetModifierMapping") : errConnectionLost;
  const size_t perModifier = mods.value->keycodes_per_modifier;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods.value.get());
  const size_t have = static_cast<size_t>(std::max(0, xcb_get_modifier_mapping_keycodes_length(mods.value.get())));
  // Eight rows (Shift, Lock, Control, Mod1 to Mod5), each cut to what the
  // reply really holds.
  std::array<std::span<const uint8_t>, 8> rows{};
  for (size_t m = 0; m < 8; ++m) {
    const size_t begin = std::min(have, m * perModifier), end = std::min(have, (m + 1) * perModifier);
    rows[m] = std::span<const uint8_t>(codes + begin, end - begin);
  }
  next.setModifiers(rows);
  keymap = std::move(next);
  return {};
}

}  // namespace tessel::native
