#pragma once

#include <cstdint>

namespace tessel::native {

// The named keys an editor may care about; every other key is KeyNone and
// is told apart by its character (Event::Rune) or its raw keysym.
enum Key : uint8_t {
  KeyNone = 0,
  KeyLeft = 1,
  KeyRight = 2,
  KeyUp = 3,
  KeyDown = 4,
  KeyHome = 5,
  KeyEnd = 6,
  KeyPageUp = 7,
  KeyPageDown = 8,
  KeyTab = 9,
  KeyBackTab = 10,
  KeyEnter = 11,
  KeyEscape = 12,
  KeyBackspace = 13,
  KeyDelete = 14,
  KeyInsert = 15,
  KeySpace = 16,
  KeyF1 = 17,
  KeyF2 = 18,
  KeyF3 = 19,
  KeyF4 = 20,
  KeyF5 = 21,
  KeyF6 = 22,
  KeyF7 = 23,
  KeyF8 = 24,
  KeyF9 = 25,
  KeyF10 = 26,
  KeyF11 = 27,
  KeyF12 = 28,
};

}  // namespace tessel::native
