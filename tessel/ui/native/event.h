#pragma once

// The platform-neutral input event that a native window hands to its
// handler.

#include <cstdint>
#include <string>

#include "tessel/ui/native/key.h"

namespace tessel::native {

enum EventKind : uint8_t {
  EventNone = 0,
  EventExpose = 1,
  EventPointerDown = 2,
  EventPointerUp = 3,
  EventPointerMove = 4,
  EventPointerEnter = 5,
  EventPointerLeave = 6,
  EventWheel = 7,
  EventKeyDown = 8,
  EventKeyUp = 9,
  EventFocusIn = 10,
  EventFocusOut = 11,
  EventCaptureLost = 12,
  EventDestroyed = 13,
  EventClipboard = 14,
  EventBackingChanged = 15,
  EventKeyEquivalent = 16,
};

// Whether a kind carries a pointer position (EventPointerDown through
// EventWheel).
constexpr bool IsPointerKind(EventKind k) noexcept { return k >= EventPointerDown && k <= EventWheel; }

enum Button : uint8_t {
  ButtonNone = 0,
  ButtonLeft = 1,
  ButtonMiddle = 2,
  ButtonRight = 3,
  ButtonX1 = 4,
  ButtonX2 = 5,
};

// Held buttons: bit (1 << Button) for each.
using ButtonMask = uint8_t;

enum Modifiers : uint8_t {
  ModShift = 1,
  ModControl = 2,
  ModAlt = 4,
  ModMeta = 8,
  ModCapsLock = 16,
};

// Presses that count as one double (or triple) click: the usual desktop
// settings.
inline constexpr uint32_t doubleClickMs = 400;
inline constexpr int32_t doubleClickDistance = 4;

// Which kinds of input a window wants.
using InputMask = uint8_t;
inline constexpr InputMask InputHover = 1;
inline constexpr InputMask InputKeyboard = 2;
inline constexpr InputMask InputKeyEquivalents = 4;

struct Event {
  EventKind Kind = EventNone;
  // Pointer position in window pixels.
  double X = 0;
  double Y = 0;
  native::Button Button = ButtonNone;
  // Held buttons, as they were before the event.
  ButtonMask Buttons = 0;
  uint8_t Mods = 0;
  // For a button press: 1, or 2 for the second press of a double click
  // (the same button again within doubleClickMs and doubleClickDistance
  // pixels of the last press), 3 for a third, and so on; a release carries
  // its press's count. 1 for every wheel event, otherwise 0.
  int32_t Clicks = 0;
  // Wheel steps (notches): +1 is one step up (WheelY) or right (WheelX).
  double WheelX = 0;
  double WheelY = 0;
  // The wheel amounts are pixels (a touchpad) instead of steps; the kit
  // converts them to logical units. Never set by the X11 layer.
  bool Precise = false;
  native::Key Key = KeyNone;
  // The key's character; 0 when there is none or Control is held.
  int32_t Rune = 0;
  bool Repeat = false;
  uint32_t RawButton = 0;
  uint32_t RawKey = 0;  // the X keysym
  uint32_t RawState = 0;
  // A clipboard paste.
  std::string Text;
  bool Ok = false;

  uint32_t X11Keycode() const noexcept { return x11Keycode; }

  uint32_t x11Keycode = 0;
};

}  // namespace tessel::native
