/*
 * Runs the keysym rules against a small hand-made keyboard table, with no X server involved. The
 * helpers build the table first and then have setModifiers learn the modifier bits from it, the
 * order the real code needs too. Most checks are rows of input and expected output, and each
 * failure prints the row's name or keysym.
 */
#include "tessel/ui/native/keymap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessel::native {
namespace {

// The two levels of one keypad key: the navigation keysym first, the digit second.
constexpr uint32_t kKPEnd = 0xFF9C, kKP1 = 0xFFB1;

// Keycodes of the test table, from minimum keycode 8 with four keysyms per
// keycode (two groups of two).
enum : int {
  codeA = 10,        // a A
  codeADiaer = 11,   // ä alone
  codeDivide = 12,   // ÷ alone
  codeOne = 13,      // 1 !
  codeKP = 14,       // KP_End KP_1
  codeB = 15,        // b B, empty second group
  codeC = 16,        // c C | ç Ç
  codeNumLock = 17,
  codeModeSw = 18,
  codeCaps = 19,
  codeShiftLock = 20,
  codeUniA = 21,     // Unicode keysym for 'A' alone
  // Must equal the highest code above, because the size of the table and the test of a keycode
  // just past its end both follow from it.
  codeLast = 21,
};

x11Keymap table() {
  x11Keymap k;
  k.minKeycode = 8;
  k.perCode = 4;
  // Fourteen keycodes of four columns make 56 entries. Keycodes 8 and 9 are never set, and shorter
  // lists leave their remaining columns at NoSymbol.
  k.syms.assign(static_cast<size_t>(codeLast - 8 + 1) * 4, keysymNoSymbol);
  auto set = [&](int code, std::vector<uint32_t> v) {
    for (size_t i = 0; i < v.size(); ++i) k.syms[static_cast<size_t>(code - 8) * 4 + i] = v[i];
  };
  set(codeA, {'a', 'A'});
  set(codeADiaer, {0xE4});
  set(codeDivide, {0xF7});
  set(codeOne, {'1', '!'});
  set(codeKP, {kKPEnd, kKP1});
  set(codeB, {'b', 'B'});
  set(codeC, {'c', 'C', 0xE7, 0xC7});
  set(codeNumLock, {keysymNumLock});
  set(codeModeSw, {keysymModeSwitch});
  set(codeCaps, {keysymCapsLock});
  set(codeShiftLock, {keysymShiftLock});
  set(codeUniA, {0x1000041});
  return k;
}

// Which key the Lock row carries. With None the row is empty, so the Lock bit in a state must have
// no effect.
enum class LockAs { None, Caps, Shift };

// Num_Lock on Mod2, Mode_switch on Mod5, and the Lock row as asked.
x11Keymap withModifiers(LockAs lock) {
  x11Keymap k = table();
  // The empty slot comes first here and last in the other rows, so skipping a 0 must not end the
  // search of a row.
  const uint8_t numLock[] = {0, codeNumLock};
  const uint8_t modeSw[] = {codeModeSw, 0};
  const uint8_t caps[] = {codeCaps, 0};
  const uint8_t shiftLock[] = {codeShiftLock, 0};
  // Rows left alone are empty spans. The arrays they point to live in this function, which is
  // enough because setModifiers keeps only the bits it finds.
  std::array<std::span<const uint8_t>, 8> rows{};
  if (lock == LockAs::Caps) rows[1] = caps;
  if (lock == LockAs::Shift) rows[1] = shiftLock;
  rows[4] = numLock;
  rows[7] = modeSw;
  k.setModifiers(rows);
  return k;
}

// Bits 4 and 7 of the state, matching rows 4 and 7 in withModifiers.
constexpr uint16_t kShift = xShiftMask, kLock = xLockMask, kMod2 = 0x10, kMod5 = 0x80;

TEST(Keymap, SetModifiersFindsLockNumLockAndModeSwitch) {
  x11Keymap k = withModifiers(LockAs::Caps);
  EXPECT_EQ(k.numLock, kMod2);
  EXPECT_EQ(k.modeSwitch, kMod5);
  EXPECT_TRUE(k.lockIsCaps);
  EXPECT_FALSE(k.lockIsShift);

  // Shift and Control rows are not examined; a later match overwrites an
  // earlier one; a keysym in a later column counts too; a new call starts
  // from scratch.
  x11Keymap t = table();
  // Replaces the 'B' of codeB, so this key carries Num_Lock in its second column only.
  t.syms[static_cast<size_t>(codeB - 8) * 4 + 1] = keysymNumLock;
  const uint8_t numLock[] = {codeNumLock};
  const uint8_t second[] = {codeB};
  std::array<std::span<const uint8_t>, 8> rows{};
  rows[0] = numLock;
  rows[2] = numLock;
  // Num_Lock is present in rows 0 and 2 alone, the two that are skipped, so no bit may be found.
  t.setModifiers(rows);
  EXPECT_EQ(t.numLock, 0);
  rows[3] = numLock;
  rows[6] = second;
  t.setModifiers(rows);
  // Row 3 gives 0x08 first, then row 6 replaces it with 0x40; the bits are not combined.
  EXPECT_EQ(t.numLock, 0x40);
  // Eight empty rows find nothing, so a remaining 0x40 would mean that old results survive a new
  // call.
  t.setModifiers({});
  EXPECT_EQ(t.numLock, 0);
  EXPECT_FALSE(t.lockIsCaps);
}

// One key event and the keysym it must give, under a keymap whose Lock row is set up as lock says.
struct LookupCase {
  const char* name;
  LockAs lock;
  int code;
  uint16_t state;
  uint32_t want;
};

// The cases come in groups: letters under Shift and Lock, keys with a single keysym, keypad keys
// under Num Lock, the second group, and keycodes outside the table. Pairs that differ in one
// modifier show which rule decides, such as '1' with Caps Lock against '1' with Shift Lock.
TEST(Keymap, LookupChoosesTheKeysymByGroupShiftLockAndNumLock) {
  const LookupCase cases[] = {
      {"a plain", LockAs::Caps, codeA, 0, 'a'},
      {"a shift", LockAs::Caps, codeA, kShift, 'A'},
      {"a caps lock", LockAs::Caps, codeA, kLock, 'A'},
      {"a shift and caps lock", LockAs::Caps, codeA, kShift | kLock, 'A'},
      {"a shift lock", LockAs::Shift, codeA, kLock, 'A'},
      {"a lock carrying neither", LockAs::None, codeA, kLock, 'a'},
      {"single ä plain", LockAs::Caps, codeADiaer, 0, 0xE4},
      {"single ä shift", LockAs::Caps, codeADiaer, kShift, 0xC4},
      {"single ÷ shift", LockAs::Caps, codeDivide, kShift, 0xF7},
      {"single ÷ caps lock", LockAs::Caps, codeDivide, kLock, 0xF7},
      {"1 shift and caps lock", LockAs::Caps, codeOne, kShift | kLock, '!'},
      {"1 caps lock", LockAs::Caps, codeOne, kLock, '1'},
      {"1 shift lock", LockAs::Shift, codeOne, kLock, '!'},
      {"keypad num lock off", LockAs::Caps, codeKP, 0, kKPEnd},
      {"keypad num lock on", LockAs::Caps, codeKP, kMod2, kKP1},
      {"keypad num lock and shift", LockAs::Caps, codeKP, kMod2 | kShift, kKPEnd},
      {"keypad num lock and shift lock", LockAs::Shift, codeKP, kMod2 | kLock, kKPEnd},
      {"keypad num lock and caps lock", LockAs::Caps, codeKP, kMod2 | kLock, kKP1},
      {"keypad shift without num lock", LockAs::Caps, codeKP, kShift, kKP1},
      {"mode switch, second group", LockAs::Caps, codeC, kMod5, 0xE7},
      {"mode switch and shift", LockAs::Caps, codeC, kMod5 | kShift, 0xC7},
      {"mode switch and caps lock", LockAs::Caps, codeC, kMod5 | kLock, 0xC7},
      {"mode switch on an empty group", LockAs::Caps, codeB, kMod5 | kShift, 'B'},
      {"unicode single keysym, shift", LockAs::Caps, codeUniA, kShift, 0x1000041},
      {"unicode single keysym, plain", LockAs::Caps, codeUniA, 0, 0x1000061},
      {"keycode below the table", LockAs::Caps, 7, 0, keysymNoSymbol},
      {"keycode above the table", LockAs::Caps, codeLast + 1, kShift, keysymNoSymbol},
      {"keycode far out", LockAs::Caps, 255, kShift | kLock | kMod2 | kMod5, keysymNoSymbol},
  };
  for (const LookupCase& c : cases) {
    // Each case builds its own keymap, so no result depends on the order of the rows.
    const x11Keymap k = withModifiers(c.lock);
    EXPECT_EQ(k.lookup(c.code, c.state), c.want) << c.name;
  }
}

TEST(Keymap, TwoColumnTablesNeverChooseTheSecondGroup) {
  x11Keymap k;
  k.minKeycode = 8;
  k.perCode = 2;
  // Read without a column check, column 2 of keycode 8 would land on 0xE7, which belongs to
  // keycode 9. That is the mistake this table would expose.
  k.syms = {'c', 'C', 0xE7, 0xC7};  // keycodes 8 and 9
  // Set directly, since no key in this table carries Mode_switch for setModifiers to find.
  k.modeSwitch = kMod5;
  EXPECT_EQ(k.lookup(8, kMod5), 'c');
  EXPECT_EQ(k.lookup(8, kMod5 | kShift), 'C');
  EXPECT_EQ(k.symbol(8, 2), keysymNoSymbol);
  EXPECT_EQ(k.symbol(9, 0), 0xE7u);
  // Keycode 10 would start at index 4, one past the last entry.
  EXPECT_EQ(k.symbol(10, 0), keysymNoSymbol);
  EXPECT_EQ(k.symbol(9, -1), keysymNoSymbol);
  // An empty table answers NoSymbol for everything.
  EXPECT_EQ(x11Keymap{}.lookup(8, kShift), keysymNoSymbol);
}

// Covers both ends of the Latin-1 capitals, the two signs inside the letter ranges, and 0xFF,
// which lies just past the lower-case range and so has no pair here.
TEST(Keymap, ConvertCase) {
  const struct {
    uint32_t sym, lower, upper;
  } cases[] = {
      {'A', 'a', 'A'},          {'z', 'z', 'Z'},         {'1', '1', '1'},
      {0xC0, 0xE0, 0xC0},       {0xDE, 0xFE, 0xDE},      {0xD7, 0xD7, 0xD7},
      {0xE4, 0xE4, 0xC4},       {0xF7, 0xF7, 0xF7},      {0xFF, 0xFF, 0xFF},
      {0x1000041, 0x1000061, 0x1000041}, {0x100007A, 0x100007A, 0x100005A},
      {0x10000E4, 0x10000E4, 0x10000E4},  // only ASCII letters in Unicode keysyms
      {0xFF0D, 0xFF0D, 0xFF0D},
  };
  for (const auto& c : cases) {
    const auto [lower, upper] = convertCase(c.sym);
    EXPECT_EQ(lower, c.lower) << std::hex << c.sym;
    EXPECT_EQ(upper, c.upper) << std::hex << c.sym;
  }
}

// Both translations run on every keysym, because most have only one of the two answers: Enter has
// a key but no character, 'a' the reverse, and space has both. The values just outside a range
// matter most, such as 0x7F, 0x1110000 and 0xFFCA, along with the surrogate 0x100D800.
TEST(Keymap, KeysymRuneAndKey) {
  const struct {
    uint32_t sym;
    Key key;
    int32_t rune;
  } cases[] = {
      {0x20, KeySpace, 0x20},          {'a', KeyNone, 'a'},          {0x7E, KeyNone, 0x7E},
      {0x7F, KeyNone, 0},              {0xA0, KeyNone, 0xA0},        {0xE9, KeyNone, 0xE9},
      {0x10020AC, KeyNone, 0x20AC},    {0x1000041, KeyNone, 0},      {0x110FFFF, KeyNone, 0x10FFFF},
      {0x1110000, KeyNone, 0},         {0x100D800, KeyNone, 0},      {0x20AC, KeyNone, 0x20AC},
      {0xFFB0, KeyNone, '0'},          {0xFFB9, KeyNone, '9'},       {0xFF80, KeyNone, ' '},
      {0xFFAA, KeyNone, '*'},          {0xFFAB, KeyNone, '+'},       {0xFFAC, KeyNone, ','},
      {0xFFAD, KeyNone, '-'},          {0xFFAE, KeyNone, '.'},       {0xFFAF, KeyNone, '/'},
      {0xFF0D, KeyEnter, 0},           {0xFF8D, KeyEnter, 0},        {0xFF09, KeyTab, 0},
      {0xFE20, KeyBackTab, 0},         {0xFF08, KeyBackspace, 0},    {0xFF1B, KeyEscape, 0},
      {0xFF51, KeyLeft, 0},            {0xFF96, KeyLeft, 0},         {0xFF53, KeyRight, 0},
      {0xFF98, KeyRight, 0},           {0xFF52, KeyUp, 0},           {0xFF97, KeyUp, 0},
      {0xFF54, KeyDown, 0},            {0xFF99, KeyDown, 0},         {0xFF50, KeyHome, 0},
      {0xFF95, KeyHome, 0},            {kKPEnd, KeyEnd, 0},          {0xFF57, KeyEnd, 0},
      {0xFF55, KeyPageUp, 0},          {0xFF9A, KeyPageUp, 0},       {0xFF56, KeyPageDown, 0},
      {0xFF9B, KeyPageDown, 0},        {0xFFFF, KeyDelete, 0},       {0xFF9F, KeyDelete, 0},
      {0xFF63, KeyInsert, 0},          {0xFF9E, KeyInsert, 0},       {kKP1, KeyNone, '1'},
      {0xFFBE, KeyF1, 0},              {0xFFC3, KeyF6, 0},           {0xFFC9, KeyF12, 0},
      {0xFFCA, KeyNone, 0},            {keysymNoSymbol, KeyNone, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keysymKey(c.sym), c.key) << std::hex << c.sym;
    EXPECT_EQ(keysymRune(c.sym), c.rune) << std::hex << c.sym;
  }
  // Pins the end of the run of function keys: KeyF1 is 17, and the last keysym, 0xFFC9, lies 11
  // past 0xFFBE. A name inserted between them would break the arithmetic in keysymKey.
  EXPECT_EQ(KeyF12, 28);
}

}  // namespace
}  // namespace tessel::native
