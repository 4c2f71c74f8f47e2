#pragma once

// The X server's keyboard mapping as a window's display keeps it, and the
// translation of a key event (keycode and state) into a keysym, a named Key
// and a character, following the X protocol's rules for choosing a keysym:
// two groups, Shift, Lock as Caps Lock or Shift Lock, and Num Lock on
// keypad keys. Translation is pure; filling the table from a server lives
// with the connection code.

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "tessel/ui/native/key.h"

namespace tessel::native {

inline constexpr uint32_t keysymNoSymbol = 0;
inline constexpr uint32_t keysymNumLock = 0xFF7F;
inline constexpr uint32_t keysymModeSwitch = 0xFF7E;
inline constexpr uint32_t keysymCapsLock = 0xFFE5;
inline constexpr uint32_t keysymShiftLock = 0xFFE6;

inline constexpr uint16_t xShiftMask = 1;
inline constexpr uint16_t xLockMask = 2;
inline constexpr uint16_t xControlMask = 4;
inline constexpr uint16_t xMod1Mask = 8;
inline constexpr uint16_t xMod4Mask = 0x40;

struct x11Keymap {
  // The first keycode of the table and the keysyms per keycode.
  int minKeycode = 0;
  int perCode = 0;
  // perCode entries per keycode, keycode by keycode from minKeycode.
  std::vector<uint32_t> syms;
  // The modifier bits that carry Num_Lock and Mode_switch, 0 for none.
  uint16_t numLock = 0;
  uint16_t modeSwitch = 0;
  // What the Lock modifier carries.
  bool lockIsCaps = false;
  bool lockIsShift = false;

  // The keysym in column `col` of keycode `code`; NoSymbol for a keycode
  // or column outside the table.
  uint32_t symbol(int code, int col) const noexcept;

  // Learns which modifiers carry Lock, Num_Lock and Mode_switch from the
  // eight modifier rows (Shift, Lock, Control, Mod1 to Mod5), each a list
  // of keycodes where 0 is an empty slot.
  void setModifiers(const std::array<std::span<const uint8_t>, 8>& rows) noexcept;

  // The keysym a key event with this keycode and state stands for.
  uint32_t lookup(int code, uint16_t state) const noexcept;
};

// The lower and upper case of a keysym; both are the keysym itself when it
// has no case.
std::pair<uint32_t, uint32_t> convertCase(uint32_t sym) noexcept;

// The character a keysym types, 0 for none.
int32_t keysymRune(uint32_t sym) noexcept;

// The named key of a keysym, KeyNone for every other keysym.
Key keysymKey(uint32_t sym) noexcept;

}  // namespace tessel::native
