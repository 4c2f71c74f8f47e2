/*
 * Turns a keycode and modifier state into a keysym, then a keysym into a named key or a character.
 * The table in syms must be filled before setModifiers, which searches it for the lock and group
 * keys and records their bits; lookup then reads both the table and those bits. The free functions
 * keep no state and can be called on any keysym.
 */
#include "tessel/ui/native/keymap.h"

namespace tessel::native {
namespace {

constexpr bool isKeypad(uint32_t sym) noexcept { return sym >= 0xFF80 && sym <= 0xFFBD; }

uint32_t upperOf(uint32_t sym) noexcept { return convertCase(sym).second; }

}  // namespace

uint32_t x11Keymap::symbol(int code, int col) const noexcept {
  // These tests come before the casts, since a negative difference would wrap to a huge index. In
  // an empty table perCode is 0, so every column is refused here.
  if (code < minKeycode || col < 0 || col >= perCode) return keysymNoSymbol;
  const uint64_t index = static_cast<uint64_t>(code - minKeycode) * static_cast<uint64_t>(perCode) +
                         static_cast<uint64_t>(col);
  if (index >= syms.size()) return keysymNoSymbol;
  return syms[index];
}

// All four results are cleared first, so a modifier that is no longer mapped does not linger from
// an earlier call.
void x11Keymap::setModifiers(const std::array<std::span<const uint8_t>, 8>& rows) noexcept {
  numLock = 0;
  modeSwitch = 0;
  lockIsCaps = false;
  lockIsShift = false;
  for (int m = 0; m < 8; ++m) {
    // Shift and Control mean themselves whatever their keys carry.
    if (m == 0 || m == 2) continue;
    for (uint8_t code : rows[static_cast<size_t>(m)]) {
      if (code == 0) continue;
      for (int col = 0; col < perCode; ++col) {
        const uint32_t sym = symbol(code, col);
        if (m == 1) {
          if (sym == keysymCapsLock) lockIsCaps = true;
          if (sym == keysymShiftLock) lockIsShift = true;
        } else {
          // The row number is the bit number, so row 4 gives 0x10. A later row overwrites an
          // earlier one.
          if (sym == keysymNumLock) numLock = static_cast<uint16_t>(1u << m);
          if (sym == keysymModeSwitch) modeSwitch = static_cast<uint16_t>(1u << m);
        }
      }
    }
  }
}

uint32_t x11Keymap::lookup(int code, uint16_t state) const noexcept {
  int base = 0;
  // The second group is used only if it holds a keysym; otherwise the key falls back to its first
  // group.
  if (modeSwitch != 0 && (state & modeSwitch) != 0 &&
      (symbol(code, 2) != keysymNoSymbol || symbol(code, 3) != keysymNoSymbol)) {
    base = 2;
  }
  uint32_t first = symbol(code, base);
  uint32_t second = symbol(code, base + 1);
  // A lone keysym supplies both levels: 0xE4 gives 0xE4 plain and 0xC4 shifted, while 0xF7 has no
  // case and serves for both.
  if (second == keysymNoSymbol) {
    const auto [lower, upper] = convertCase(first);
    if (lower != upper) {
      first = lower;
      second = upper;
    } else {
      second = first;
    }
  }

  const bool shift = (state & xShiftMask) != 0;
  const bool lock = (state & xLockMask) != 0;
  // The keypad test looks at the second keysym, where the digit sits. Num Lock selects it, and
  // Shift or Shift Lock turns the choice back to the first.
  if (numLock != 0 && (state & numLock) != 0 && isKeypad(second)) {
    return (shift || (lock && lockIsShift)) ? first : second;
  }
  if (!shift && !lock) return first;
  if (!shift) {
    // Caps Lock raises the case of the first keysym and does not move to the second, so '1' stays
    // '1' where Shift Lock would give '!'.
    if (lockIsCaps) return upperOf(first);
    return lockIsShift ? second : first;
  }
  return (lock && lockIsCaps) ? upperOf(second) : second;
}

std::pair<uint32_t, uint32_t> convertCase(uint32_t sym) noexcept {
  if (sym >= 0x41 && sym <= 0x5A) return {sym + 0x20, sym};
  if (sym >= 0x61 && sym <= 0x7A) return {sym, sym - 0x20};
  // 0xD7 and 0xF7 are the multiplication and division signs, which sit among the Latin-1 letters
  // 0x20 apart but are no case pair.
  if (sym >= 0xC0 && sym <= 0xDE && sym != 0xD7) return {sym + 0x20, sym};
  if (sym >= 0xE0 && sym <= 0xFE && sym != 0xF7) return {sym, sym - 0x20};
  if (sym >= 0x1000000) {
    // Unicode keysyms: only the ASCII letters change case here.
    const uint32_t cp = sym - 0x1000000;
    const uint32_t lower = (cp >= 'A' && cp <= 'Z') ? cp + 0x20 : cp;
    const uint32_t upper = (cp >= 'a' && cp <= 'z') ? cp - 0x20 : cp;
    return {0x1000000 + lower, 0x1000000 + upper};
  }
  return {sym, sym};
}

int32_t keysymRune(uint32_t sym) noexcept {
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) return static_cast<int32_t>(sym);
  // Unicode keysyms below 0x1000100 yield no character here, so 0x1000041 gives 0.
  if (sym >= 0x1000100 && sym <= 0x110FFFF) {
    const uint32_t cp = sym - 0x1000000;
    // A surrogate is no character; a server could still send one.
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return static_cast<int32_t>(cp);
  }
  // The keypad digits run in order, so 0xFFB1 gives '1'.
  if (sym >= 0xFFB0 && sym <= 0xFFB9) return static_cast<int32_t>('0' + (sym - 0xFFB0));
  switch (sym) {
    case 0xFF80: return ' ';
    case 0xFFAA: return '*';
    case 0xFFAB: return '+';
    case 0xFFAC: return ',';
    case 0xFFAD: return '-';
    case 0xFFAE: return '.';
    case 0xFFAF: return '/';
    case 0x20AC: return 0x20AC;  // EuroSign
    default: return 0;
  }
}

Key keysymKey(uint32_t sym) noexcept {
  // Relies on KeyF1 to KeyF12 being consecutive in the enum: 0xFFC3 is 5 past the first and gives
  // KeyF6.
  if (sym >= 0xFFBE && sym <= 0xFFC9) return static_cast<Key>(KeyF1 + (sym - 0xFFBE));
  switch (sym) {
    // In the paired cases below, a main key and its keypad twin map to the same Key.
    case 0xFF51: case 0xFF96: return KeyLeft;
    case 0xFF53: case 0xFF98: return KeyRight;
    case 0xFF52: case 0xFF97: return KeyUp;
    case 0xFF54: case 0xFF99: return KeyDown;
    case 0xFF50: case 0xFF95: return KeyHome;
    case 0xFF57: case 0xFF9C: return KeyEnd;
    case 0xFF55: case 0xFF9A: return KeyPageUp;
    case 0xFF56: case 0xFF9B: return KeyPageDown;
    case 0xFF09: return KeyTab;
    case 0xFE20: return KeyBackTab;
    case 0xFF0D: case 0xFF8D: return KeyEnter;
    case 0xFF1B: return KeyEscape;
    case 0xFF08: return KeyBackspace;
    case 0xFFFF: case 0xFF9F: return KeyDelete;
    case 0xFF63: case 0xFF9E: return KeyInsert;
    case 0x20: return KeySpace;
    default: return KeyNone;
  }
}

}  // namespace tessel::native
