/*
 * Fixes in C++ the memory layout and the numeric values that a host and a plug-in must agree on,
 * so that both sides can pass these structures by pointer. Callers fill or read the structures
 * using the constants, and iidEqual matches an incoming identifier against the table of IID
 * arrays. Nearly everything is plain data settled at compile time: the structures own nothing they
 * point to and have no constructors. After the definitions, static assertions compare every
 * structure with literal sizes and offsets, so a reordered, resized or inserted field stops the
 * build instead of shifting what the other side reads.
 */
#pragma once

// Types, constants, identifiers and structures of the VST 3 binary interface
// on Linux x86-64. Include "tessel/vst3/abi.h" rather than this file.
//
// Where a constant belongs to a structure or interface (PFactoryInfo::kUnicode,
// ProcessContext::kPlaying, Event::kNoteOnEvent, IBStream::kIBSeekSet) it is a
// static member of that struct, spelt as hosts' documentation spells it;
// where it belongs to a named group (SpeakerArr::kStereo, ViewType::kEditor,
// PlugType::kFx) that group is a namespace; all other constants sit directly
// in tessel::vst3. Every constant is typed as the field or argument that
// carries it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#if !(defined(__x86_64__) && defined(__linux__))
#error "tessel/vst3 describes the VST 3 binary interface of Linux x86-64 only"
#endif

// Layout checks against the published sizes, alignments and offsets.
#define TESSEL_VST3_STRUCT(T, size, align)                                  \
  static_assert(sizeof(T) == (size) && alignof(T) == (align) &&               \
                    std::is_standard_layout_v<T> &&                           \
                    std::is_trivially_copyable_v<T>,                          \
                #T ": size or alignment")
// The declval expression is never evaluated; it only names the field so that sizeof sees its full
// type, arrays included. Members of an anonymous union work too, because their names belong to T.
// offsetof relies on T being standard layout, which the structure check above asserts.
#define TESSEL_VST3_FIELD(T, f, off, size)                                    \
  static_assert(offsetof(T, f) == (off) &&                                    \
                    sizeof(std::declval<T&>().f) == (size),                   \
                #T "." #f ": offset or size")
// A field of a nested structure or union member, at its offset within T.
#define TESSEL_VST3_MEMBER(T, m, f, off, size)                                \
  static_assert(offsetof(T, m) + offsetof(decltype(T::m), f) == (off) &&      \
                    sizeof(std::declval<T&>().m.f) == (size),                 \
                #T "." #m "." #f ": offset or size")

namespace tessel::vst3 {

// ---------------------------------------------------------------------------
// Basic types

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TSize = std::int64_t;

using tresult = std::int32_t;
// One unsigned byte; 0 is false, anything else true.
using TBool = std::uint8_t;
// 8-bit text is UTF-8 (ASCII in identifiers and categories).
using char8 = char;
// 16-bit text is UTF-16. wchar_t is 4 bytes on Linux and never used here.
using char16 = char16_t;
using TChar = char16_t;
using FIDString = const char8*;
using UCoord = std::int32_t;
// A class or interface identifier: 16 bytes compared byte for byte.
using TUID = char[16];
using TimerInterval = std::uint64_t;
using FileDescriptor = std::int32_t;
// IPlugViewContentScaleSupport::ScaleFactor.
using ScaleFactor = float;
// A fixed text field of 128 UTF-16 units, zero-terminated when shorter.
using String128 = TChar[128];

using MediaType = std::int32_t;
using BusDirection = std::int32_t;
using BusType = std::int32_t;
using IoMode = std::int32_t;
using UnitID = std::int32_t;
using ParamValue = double;
using ParamID = std::uint32_t;
using ProgramListID = std::int32_t;
using CtrlNumber = std::int16_t;
using TQuarterNotes = double;
using TSamples = std::int64_t;
using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using SpeakerArrangement = std::uint64_t;
using Speaker = std::uint64_t;
using KnobMode = std::int32_t;
using NoteExpressionTypeID = std::uint32_t;
using NoteExpressionValue = double;

// The offsets asserted further down count 8 bytes for each pointer field.
static_assert(sizeof(void*) == 8);
static_assert(sizeof(bool) == 1, "module entry points return a one-byte bool");
// The aliases are checked one by one because each is a field or argument width: changing one would
// move every later field in the structures that use it.
static_assert(sizeof(int8) == 1 && sizeof(uint8) == 1);
static_assert(sizeof(int16) == 2 && sizeof(uint16) == 2);
static_assert(sizeof(int32) == 4 && sizeof(uint32) == 4);
static_assert(sizeof(int64) == 8 && sizeof(uint64) == 8);
static_assert(sizeof(TSize) == 8);
static_assert(sizeof(tresult) == 4);
static_assert(sizeof(TBool) == 1);
static_assert(sizeof(char8) == 1);
// Text fields are sized in these units, so char16 name[64] takes 128 bytes.
static_assert(sizeof(char16) == 2);
static_assert(sizeof(UCoord) == 4);
// This holds for the type and for fields. A function parameter declared as TUID is really a char
// pointer, so sizeof on such a parameter gives 8, not 16.
static_assert(sizeof(TUID) == 16);
static_assert(sizeof(TimerInterval) == 8);
static_assert(sizeof(FileDescriptor) == 4);
static_assert(sizeof(ScaleFactor) == 4);
static_assert(sizeof(TChar) == 2);
// 128 units of 2 bytes; the count includes the terminator when there is one.
static_assert(sizeof(String128) == 256);
static_assert(sizeof(MediaType) == 4);
static_assert(sizeof(BusDirection) == 4);
static_assert(sizeof(BusType) == 4);
static_assert(sizeof(IoMode) == 4);
static_assert(sizeof(UnitID) == 4);
static_assert(sizeof(ParamValue) == 8);
static_assert(sizeof(ParamID) == 4);
static_assert(sizeof(ProgramListID) == 4);
static_assert(sizeof(CtrlNumber) == 2);
static_assert(sizeof(TQuarterNotes) == 8);
static_assert(sizeof(TSamples) == 8);
static_assert(sizeof(Sample32) == 4);
static_assert(sizeof(Sample64) == 8);
static_assert(sizeof(SampleRate) == 8);
static_assert(sizeof(SpeakerArrangement) == 8);
static_assert(sizeof(Speaker) == 8);
static_assert(sizeof(KnobMode) == 4);
static_assert(sizeof(NoteExpressionTypeID) == 4);
static_assert(sizeof(NoteExpressionValue) == 8);

// ---------------------------------------------------------------------------
// Result codes: small integers on Linux, not Windows HRESULTs.

inline constexpr tresult kNoInterface = -1;
// Success is zero, so a tresult must be compared with a named code: used directly as a condition,
// kResultOk reads as false and every failure reads as true.
inline constexpr tresult kResultOk = 0;
// The same value as kResultOk, so a caller cannot tell "yes" from "done", and the two cannot both
// be case labels in one switch.
inline constexpr tresult kResultTrue = kResultOk;
// A negative answer rather than an error, yet nonzero like the errors; code that treats every
// nonzero result as a failure loses that difference.
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

// ---------------------------------------------------------------------------
// Class categories, version and platform strings

inline constexpr char kVstAudioEffectClass[] = "Audio Module Class";
// These are arrays, so sizeof includes the terminator. A category must fit the 32-byte category
// field of the class structures; this one needs 26 characters plus the terminator, 27 bytes.
inline constexpr char kVstComponentControllerClass[] = "Component Controller Class";
inline constexpr char kPluginCompatibilityClass[] = "Plugin Compatibility Class";
inline constexpr char kTestClass[] = "Test Class";

// Carries the same three numbers as the integer constants that follow, and no assertion ties them
// together, so change all four in one go.
inline constexpr char kVstVersionString[] = "VST 3.7.14";
inline constexpr int32 kVstVersionMajor = 3;
inline constexpr int32 kVstVersionMinor = 7;
inline constexpr int32 kVstVersionSub = 14;

// The name argument of IEditController::createView.
namespace ViewType {
inline constexpr char kEditor[] = "editor";
}  // namespace ViewType

// The type argument of IPlugView::attached: the parent is an X11 window ID.
inline constexpr char kPlatformTypeX11EmbedWindowID[] = "X11EmbedWindowID";

// Sub-category words of PClassInfo2::subCategories, joined with '|'.
namespace PlugType {
// Joined words share one 128-byte field, terminator included: "Fx|Stereo" takes 10 bytes.
inline constexpr char kFx[] = "Fx";
inline constexpr char kInstrument[] = "Instrument";
inline constexpr char kStereo[] = "Stereo";
}  // namespace PlugType

// PClassInfo2::classFlags bits.
inline constexpr uint32 kDistributable = 1 << 0;
// The flags combine by OR in one uint32, so both together are 3.
inline constexpr uint32 kSimpleModeSupported = 1 << 1;

// ---------------------------------------------------------------------------
// Identifiers and tails

inline constexpr ParamID kNoParamId = 0xFFFFFFFF;
inline constexpr UnitID kRootUnitId = 0;
// Zero already names the root unit, so the absence of a parent needs a value outside the ordinary
// identifiers. The root unit itself reports this as its parent.
inline constexpr UnitID kNoParentUnitId = -1;
// Negative for the same reason: 0 can be the identifier of a real program list.
inline constexpr ProgramListID kNoProgramListId = -1;
// Results of IAudioProcessor::getTailSamples.
inline constexpr uint32 kNoTail = 0;
// The largest uint32, so it must be tested for before any arithmetic: adding one sample to it
// wraps to 0, which is kNoTail.
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFF;

// ---------------------------------------------------------------------------
// Processing, media, buses and I/O modes

// ProcessSetup::processMode and ProcessData::processMode.
inline constexpr int32 kRealtime = 0;
// The three modes are alternatives, not bits, and are compared for equality.
inline constexpr int32 kPrefetch = 1;
inline constexpr int32 kOffline = 2;

// ProcessSetup::symbolicSampleSize and ProcessData::symbolicSampleSize.
inline constexpr int32 kSample32 = 0;
// Selects channelBuffers64 in every AudioBusBuffers of the block, where kSample32 selects
// channelBuffers32.
inline constexpr int32 kSample64 = 1;

inline constexpr MediaType kAudio = 0;
inline constexpr MediaType kEvent = 1;
// A count, not a media type: valid types run from 0 to 1, and an array indexed by MediaType needs
// this many entries.
inline constexpr MediaType kNumMediaTypes = 2;

// Buses are numbered separately for each pair of media type and direction, so an index means
// nothing without both.
inline constexpr BusDirection kInput = 0;
inline constexpr BusDirection kOutput = 1;

inline constexpr BusType kMain = 0;
inline constexpr BusType kAux = 1;

// IComponent::setIoMode.
inline constexpr IoMode kSimple = 0;
inline constexpr IoMode kAdvanced = 1;
inline constexpr IoMode kOfflineProcessing = 2;

// ---------------------------------------------------------------------------
// IComponentHandler::restartComponent flags

inline constexpr int32 kReloadComponent = 1 << 0;
// One call can report several changes at once: kIoChanged | kLatencyChanged is 2 | 8 = 10. Test
// single bits with &, never the whole value with ==.
inline constexpr int32 kIoChanged = 1 << 1;
inline constexpr int32 kParamValuesChanged = 1 << 2;
inline constexpr int32 kLatencyChanged = 1 << 3;
inline constexpr int32 kParamTitlesChanged = 1 << 4;
inline constexpr int32 kMidiCCAssignmentChanged = 1 << 5;
inline constexpr int32 kNoteExpressionChanged = 1 << 6;
inline constexpr int32 kIoTitlesChanged = 1 << 7;
inline constexpr int32 kPrefetchableSupportChanged = 1 << 8;
inline constexpr int32 kRoutingInfoChanged = 1 << 9;
inline constexpr int32 kKeyswitchChanged = 1 << 10;
inline constexpr int32 kParamIDMappingChanged = 1 << 11;

// ---------------------------------------------------------------------------
// Speakers (bits of a SpeakerArrangement) and arrangements

inline constexpr Speaker kSpeakerL = 1 << 0;
// The shifts are done in int and then widened to 64 bits, which is exact for the positions used
// here. A speaker at bit 31 or above would need a 64-bit operand, since an int shift cannot
// represent it as a positive value.
inline constexpr Speaker kSpeakerR = 1 << 1;
inline constexpr Speaker kSpeakerC = 1 << 2;
inline constexpr Speaker kSpeakerLfe = 1 << 3;
inline constexpr Speaker kSpeakerLs = 1 << 4;
inline constexpr Speaker kSpeakerRs = 1 << 5;
inline constexpr Speaker kSpeakerLc = 1 << 6;
inline constexpr Speaker kSpeakerRc = 1 << 7;
inline constexpr Speaker kSpeakerS = 1 << 8;
inline constexpr Speaker kSpeakerSl = 1 << 9;
inline constexpr Speaker kSpeakerSr = 1 << 10;
// A speaker of its own, not another name for kSpeakerC: a mono bus and a bus with only a centre
// channel have different arrangements.
inline constexpr Speaker kSpeakerM = 1 << 19;

namespace SpeakerArr {
// Every arrangement is an OR of speaker bits, so the number of bits set is the number of channels,
// and no bits means no channels.
inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kMono = kSpeakerM;
// 0x1 | 0x2 = 0x3, two bits for two channels.
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
inline constexpr SpeakerArrangement k40Music = kStereo | kSpeakerLs | kSpeakerRs;
inline constexpr SpeakerArrangement k50 = kStereo | kSpeakerC | kSpeakerLs | kSpeakerRs;
// 0x37 | 0x8 = 0x3F, six channels. Channels in a buffer follow ascending speaker bits and not the
// order of the OR, so kSpeakerLfe is channel 3, ahead of kSpeakerLs and kSpeakerRs, although it is
// added last here.
inline constexpr SpeakerArrangement k51 = k50 | kSpeakerLfe;
inline constexpr SpeakerArrangement k70Music = k50 | kSpeakerSl | kSpeakerSr;
// 0x637 | 0x8 = 0x63F, eight channels. Because each arrangement builds on a smaller one, changing
// k50 also changes k51, k70Music and k71Music.
inline constexpr SpeakerArrangement k71Music = k70Music | kSpeakerLfe;
}  // namespace SpeakerArr

static_assert(kSpeakerM == 0x80000);
// Checks the finished masks against literals, so a mistake in a speaker bit or in the chain of ORs
// cannot pass unnoticed.
static_assert(SpeakerArr::kMono == 0x80000 && SpeakerArr::kStereo == 0x3 &&
              SpeakerArr::k40Music == 0x33 && SpeakerArr::k50 == 0x37 &&
              SpeakerArr::k51 == 0x3F && SpeakerArr::k70Music == 0x637 &&
              SpeakerArr::k71Music == 0x63F);

// ---------------------------------------------------------------------------
// MIDI controller numbers beyond the 128 MIDI CCs (IMidiMapping)

inline constexpr CtrlNumber kAfterTouch = 128;
inline constexpr CtrlNumber kPitchBend = 129;
// One past kPitchBend: a table covering controllers 0 to 129 needs this many entries.
inline constexpr CtrlNumber kCountCtrlNumber = 130;
// Shares the value 130 with kCountCtrlNumber, so this and the two numbers after it lie outside a
// table of that size. They do fit the unsigned controlNumber byte of LegacyMIDICCOutEvent.
inline constexpr CtrlNumber kCtrlProgramChange = 130;
inline constexpr CtrlNumber kCtrlPolyPressure = 131;
inline constexpr CtrlNumber kCtrlQuarterFrame = 132;

// ---------------------------------------------------------------------------
// Keyboard (IPlugView::onKeyDown / onKeyUp)

// Bits of the modifiers argument.
inline constexpr int16 kShiftKey = 1 << 0;
// Modifiers combine by OR: Shift with Control is 1 | 8 = 9.
inline constexpr int16 kAlternateKey = 1 << 1;
inline constexpr int16 kCommandKey = 1 << 2;
inline constexpr int16 kControlKey = 1 << 3;

// Values of the keyCode argument; the key argument carries a UTF-16 unit
// instead (or 0). The names clash with the KEY_ macros of
// <linux/input-event-codes.h>, so that header must not be included next to
// this one.
enum VirtualKeyCodes : int16 {
  // The fixed int16 base gives the enumerators the width of the keyCode argument. Numbering starts
  // at 1, which leaves 0 free to mean that no virtual key applies.
  KEY_BACK = 1,
  KEY_TAB = 2,
  KEY_CLEAR = 3,
  KEY_RETURN = 4,
  KEY_PAUSE = 5,
  KEY_ESCAPE = 6,
  KEY_SPACE = 7,
  KEY_NEXT = 8,
  KEY_END = 9,
  KEY_HOME = 10,
  KEY_LEFT = 11,
  KEY_UP = 12,
  KEY_RIGHT = 13,
  KEY_DOWN = 14,
  KEY_PAGEUP = 15,
  KEY_PAGEDOWN = 16,
  KEY_SELECT = 17,
  KEY_PRINT = 18,
  KEY_ENTER = 19,
  KEY_SNAPSHOT = 20,
  KEY_INSERT = 21,
  KEY_DELETE = 22,
  KEY_HELP = 23,
  // The ten digits are consecutive, so subtracting KEY_NUMPAD0 gives the digit: KEY_NUMPAD5 is 29
  // and 29 - 24 = 5.
  KEY_NUMPAD0 = 24,
  KEY_NUMPAD1 = 25,
  KEY_NUMPAD2 = 26,
  KEY_NUMPAD3 = 27,
  KEY_NUMPAD4 = 28,
  KEY_NUMPAD5 = 29,
  KEY_NUMPAD6 = 30,
  KEY_NUMPAD7 = 31,
  KEY_NUMPAD8 = 32,
  KEY_NUMPAD9 = 33,
  KEY_MULTIPLY = 34,
  KEY_ADD = 35,
  KEY_SEPARATOR = 36,
  KEY_SUBTRACT = 37,
  KEY_DECIMAL = 38,
  KEY_DIVIDE = 39,
  // The function keys form two runs. F1 to F12 are the number plus 39 (F12 is 51), while F13 to
  // F24 are the number plus 52 (F13 is 65), so arithmetic across the whole range has to branch
  // after F12.
  KEY_F1 = 40,
  KEY_F2 = 41,
  KEY_F3 = 42,
  KEY_F4 = 43,
  KEY_F5 = 44,
  KEY_F6 = 45,
  KEY_F7 = 46,
  KEY_F8 = 47,
  KEY_F9 = 48,
  KEY_F10 = 49,
  KEY_F11 = 50,
  KEY_F12 = 51,
  KEY_NUMLOCK = 52,
  KEY_SCROLL = 53,
  KEY_SHIFT = 54,
  KEY_CONTROL = 55,
  KEY_ALT = 56,
  KEY_EQUALS = 57,
  KEY_CONTEXTMENU = 58,
  KEY_MEDIA_PLAY = 59,
  KEY_MEDIA_STOP = 60,
  KEY_MEDIA_PREV = 61,
  KEY_MEDIA_NEXT = 62,
  KEY_VOLUME_UP = 63,
  KEY_VOLUME_DOWN = 64,
  KEY_F13 = 65,
  KEY_F14 = 66,
  KEY_F15 = 67,
  KEY_F16 = 68,
  KEY_F17 = 69,
  KEY_F18 = 70,
  KEY_F19 = 71,
  KEY_F20 = 72,
  KEY_F21 = 73,
  KEY_F22 = 74,
  KEY_F23 = 75,
  KEY_F24 = 76,
  KEY_SUPER = 77,
  // The range markers repeat values of real keys: 1 is also KEY_BACK and 77 is also KEY_SUPER.
  // They serve range checks and cannot stand beside those keys as case labels.
  VKEY_FIRST_CODE = 1,
  // Has to follow the last key when one is appended, or a range check will reject the new key.
  VKEY_LAST_CODE = 77,
  // Codes 78 to 127 lie between the two ranges and name no key here.
  VKEY_FIRST_ASCII = 128,
};

// ---------------------------------------------------------------------------
// IEditController2::setKnobMode

inline constexpr KnobMode kCircularMode = 0;
// The modes are exclusive values, so a KnobMode holds exactly one of them.
inline constexpr KnobMode kRelativCircularMode = 1;
inline constexpr KnobMode kLinearMode = 2;

// ---------------------------------------------------------------------------
// Interface identifiers: 16 bytes in memory order. On Linux each of the four
// 32-bit words of the written form is stored most significant byte first,
// with no swapping of the first eight bytes.

using IID = std::array<uint8, 16>;
// Equal sizes let an identifier be copied to or compared with a TUID as one block of 16 bytes.
static_assert(sizeof(IID) == sizeof(TUID));

// The same identifier as COM's IUnknown. An interface query for it asks for the object's base
// interface, the one that every other interface here extends.
inline constexpr IID IID_FUnknown{
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
inline constexpr IID IID_IPluginBase{
    0x22, 0x88, 0x8D, 0xDB, 0x15, 0x6E, 0x45, 0xAE,
    0x83, 0x58, 0xB3, 0x48, 0x08, 0x19, 0x06, 0x25};
// As an example of the storage order, the written word 7A4D811C begins this array as 7A 4D 81 1C.
// The Windows COM layout would begin with 1C 81 4D 7A, and no host on Linux would recognise it.
inline constexpr IID IID_IPluginFactory{
    0x7A, 0x4D, 0x81, 0x1C, 0x52, 0x11, 0x4A, 0x1F,
    0xAE, 0xD9, 0xD2, 0xEE, 0x0B, 0x43, 0xBF, 0x9F};
// A later revision of an interface gets an identifier of its own, as its method table is longer. A
// host asks for the newest one it knows and falls back when the answer is kNoInterface.
inline constexpr IID IID_IPluginFactory2{
    0x00, 0x07, 0xB6, 0x50, 0xF2, 0x4B, 0x4C, 0x0B,
    0xA4, 0x64, 0xED, 0xB9, 0xF0, 0x0B, 0x2A, 0xBB};
inline constexpr IID IID_IPluginFactory3{
    0x45, 0x55, 0xA2, 0xAB, 0xC1, 0x23, 0x4E, 0x57,
    0x9B, 0x12, 0x29, 0x10, 0x36, 0x87, 0x89, 0x31};
inline constexpr IID IID_IComponent{
    0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
    0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
inline constexpr IID IID_IAudioProcessor{
    0x42, 0x04, 0x3F, 0x99, 0xB7, 0xDA, 0x45, 0x3C,
    0xA5, 0x69, 0xE7, 0x9D, 0x9A, 0xAE, 0xC3, 0x3D};
inline constexpr IID IID_IEditController{
    0xDC, 0xD7, 0xBB, 0xE3, 0x77, 0x42, 0x44, 0x8D,
    0xA8, 0x74, 0xAA, 0xCC, 0x97, 0x9C, 0x75, 0x9E};
// Extends the controller through a separate interface, so a host must query for it before using
// the added methods.
inline constexpr IID IID_IEditController2{
    0x7F, 0x4E, 0xFE, 0x59, 0xF3, 0x20, 0x49, 0x67,
    0xAC, 0x27, 0xA3, 0xAE, 0xAF, 0xB6, 0x30, 0x38};
inline constexpr IID IID_IMidiMapping{
    0xDF, 0x0F, 0xF9, 0xF7, 0x49, 0xB7, 0x46, 0x69,
    0xB6, 0x3A, 0xB7, 0x32, 0x7A, 0xDB, 0xF5, 0xE5};
inline constexpr IID IID_IUnitInfo{
    0x3D, 0x4B, 0xD6, 0xB5, 0x91, 0x3A, 0x4F, 0xD2,
    0xA8, 0x86, 0xE7, 0x68, 0xA5, 0xEB, 0x92, 0xC1};
inline constexpr IID IID_IUnitData{
    0x6C, 0x38, 0x96, 0x11, 0xD3, 0x91, 0x45, 0x5D,
    0xB8, 0x70, 0xB8, 0x33, 0x94, 0xA0, 0xEF, 0xDD};
inline constexpr IID IID_IProgramListData{
    0x86, 0x83, 0xB0, 0x1F, 0x7B, 0x35, 0x4F, 0x70,
    0xA2, 0x65, 0x1D, 0xEC, 0x35, 0x3A, 0xF4, 0xFF};
inline constexpr IID IID_IConnectionPoint{
    0x70, 0xA4, 0x15, 0x6F, 0x6E, 0x6E, 0x40, 0x26,
    0x98, 0x91, 0x48, 0xBF, 0xAA, 0x60, 0xD8, 0xD1};
inline constexpr IID IID_IMessage{
    0x93, 0x6F, 0x03, 0x3B, 0xC6, 0xC0, 0x47, 0xDB,
    0xBB, 0x08, 0x82, 0xF8, 0x13, 0xC1, 0xE6, 0x13};
inline constexpr IID IID_IPlugView{
    0x5B, 0xC3, 0x25, 0x07, 0xD0, 0x60, 0x49, 0xEA,
    0xA6, 0x15, 0x1B, 0x52, 0x2B, 0x75, 0x5B, 0x29};
// Queried from a view; a plug-in that does not answer for it gets no scale factor from the host.
inline constexpr IID IID_IPlugViewContentScaleSupport{
    0x65, 0xED, 0x96, 0x90, 0x8A, 0xC4, 0x45, 0x25,
    0x8A, 0xAD, 0xEF, 0x7A, 0x72, 0xEA, 0x70, 0x3F};
inline constexpr IID IID_IPlugFrame{
    0x36, 0x7F, 0xAF, 0x01, 0xAF, 0xA9, 0x46, 0x93,
    0x8D, 0x4D, 0xA2, 0xA0, 0xED, 0x08, 0x82, 0xA3};
// Belongs to the Linux side of the interface: the host supplies the event loop, and a plug-in
// registers its timers and file descriptors there instead of running a loop of its own.
inline constexpr IID IID_IRunLoop{
    0x18, 0xC3, 0x53, 0x66, 0x97, 0x76, 0x4F, 0x1A,
    0x9C, 0x5B, 0x83, 0x85, 0x7A, 0x87, 0x13, 0x89};
// Implemented by the plug-in and called back by the host's run loop, as is IEventHandler.
inline constexpr IID IID_ITimerHandler{
    0x10, 0xBD, 0xD9, 0x4F, 0x41, 0x42, 0x47, 0x74,
    0x82, 0x1F, 0xAD, 0x8F, 0xEC, 0xA7, 0x2C, 0xA9};
inline constexpr IID IID_IEventHandler{
    0x56, 0x1E, 0x65, 0xC9, 0x13, 0xA0, 0x49, 0x6F,
    0x81, 0x3A, 0x2C, 0x35, 0x65, 0x4D, 0x79, 0x83};
// Implemented by the host and handed to the edit controller, which reports edits and restarts
// through it.
inline constexpr IID IID_IComponentHandler{
    0x93, 0xA0, 0xBE, 0xA3, 0x0B, 0xD0, 0x45, 0xDB,
    0x8E, 0x89, 0x0B, 0x0C, 0xC1, 0xE4, 0x6A, 0xC6};
inline constexpr IID IID_IComponentHandler2{
    0xF0, 0x40, 0xB4, 0xB3, 0xA3, 0x60, 0x45, 0xEC,
    0xAB, 0xCD, 0xC0, 0x45, 0xB4, 0xD5, 0xA2, 0xCC};
inline constexpr IID IID_IComponentHandlerBusActivation{
    0x06, 0x7D, 0x02, 0xC1, 0x5B, 0x4E, 0x27, 0x4D,
    0xA9, 0x2D, 0x90, 0xFD, 0x6E, 0xAF, 0x72, 0x40};
inline constexpr IID IID_IEventList{
    0x3A, 0x2C, 0x42, 0x14, 0x34, 0x63, 0x49, 0xFE,
    0xB2, 0xC4, 0xF3, 0x97, 0xB9, 0x69, 0x5A, 0x44};
inline constexpr IID IID_IParameterChanges{
    0xA4, 0x77, 0x96, 0x63, 0x0B, 0xB6, 0x4A, 0x56,
    0xB4, 0x43, 0x84, 0xA8, 0x46, 0x6F, 0xEB, 0x9D};
inline constexpr IID IID_IParamValueQueue{
    0x01, 0x26, 0x3A, 0x18, 0xED, 0x07, 0x4F, 0x6F,
    0x98, 0xC9, 0xD3, 0x56, 0x46, 0x86, 0xF9, 0xBA};
// Component and controller state pass through this interface when a project is saved or loaded.
inline constexpr IID IID_IBStream{
    0xC3, 0xBF, 0x6E, 0xA2, 0x30, 0x99, 0x47, 0x52,
    0x9B, 0x6B, 0xF9, 0x90, 0x1E, 0xE3, 0x3E, 0x9B};
inline constexpr IID IID_ISizeableStream{
    0x04, 0xF9, 0x54, 0x9E, 0xE0, 0x2F, 0x4E, 0x6E,
    0x87, 0xE8, 0x6A, 0x87, 0x47, 0xF4, 0xE1, 0x7F};
inline constexpr IID IID_IHostApplication{
    0x58, 0xE5, 0x95, 0xCC, 0xDB, 0x2D, 0x49, 0x69,
    0x8B, 0x6A, 0xAF, 0x8C, 0x36, 0xA6, 0x64, 0xE5};
inline constexpr IID IID_IAttributeList{
    0x1E, 0x5F, 0x0A, 0xEB, 0xCC, 0x7F, 0x45, 0x33,
    0xA2, 0x54, 0x40, 0x11, 0x38, 0xAD, 0x5E, 0xE4};
// Lets a processor say which ProcessContext fields it needs, so that a host can leave out the
// others.
inline constexpr IID IID_IProcessContextRequirements{
    0x2A, 0x65, 0x43, 0x03, 0xEF, 0x76, 0x4E, 0x3D,
    0x95, 0xB5, 0xFE, 0x83, 0x73, 0x0E, 0xF6, 0xD0};
inline constexpr IID IID_IAudioPresentationLatency{
    0x30, 0x9E, 0xCE, 0x78, 0xEB, 0x7D, 0x4F, 0xAE,
    0x8B, 0x22, 0x25, 0xD9, 0x09, 0xFD, 0x08, 0xB6};
inline constexpr IID IID_INoteExpressionController{
    0xB7, 0xF8, 0xF8, 0x59, 0x41, 0x23, 0x48, 0x72,
    0x91, 0x16, 0x95, 0x81, 0x4F, 0x37, 0x21, 0xA3};
inline constexpr IID IID_IKeyswitchController{
    0x1F, 0x2F, 0x76, 0xD3, 0xBF, 0xFB, 0x4B, 0x96,
    0xB9, 0x95, 0x27, 0xA5, 0x5E, 0xBC, 0xCE, 0xF4};
inline constexpr IID IID_IMidiLearn{
    0x6B, 0x24, 0x49, 0xCC, 0x41, 0x97, 0x40, 0xB5,
    0xAB, 0x3C, 0x79, 0xDA, 0xC5, 0xFE, 0x5C, 0x86};
inline constexpr IID IID_IParameterFinder{
    0x0F, 0x61, 0x83, 0x02, 0x21, 0x5D, 0x45, 0x87,
    0xA5, 0x12, 0x07, 0x3C, 0x77, 0xB9, 0xD3, 0x83};
inline constexpr IID IID_IInfoListener{
    0x0F, 0x19, 0x47, 0x81, 0x8D, 0x98, 0x4A, 0xDA,
    0xBB, 0xA0, 0xC1, 0xEF, 0xC0, 0x11, 0xD8, 0xD0};
inline constexpr IID IID_IXmlRepresentationController{
    0xA8, 0x1A, 0x04, 0x71, 0x48, 0xC3, 0x4D, 0xC4,
    0xAC, 0x30, 0xC9, 0xE1, 0x3C, 0x83, 0x93, 0xD5};
inline constexpr IID IID_IPlugInterfaceSupport{
    0x4F, 0xB5, 0x8B, 0x9E, 0x9E, 0xAA, 0x4E, 0x0F,
    0xAB, 0x36, 0x1C, 0x1C, 0xCC, 0xB5, 0x6F, 0xEA};
inline constexpr IID IID_IStreamAttributes{
    0xD6, 0xCE, 0x2F, 0xFC, 0xEF, 0xAF, 0x4B, 0x8C,
    0x9E, 0x74, 0xF1, 0xBB, 0x12, 0xDA, 0x44, 0xB4};
inline constexpr IID IID_IUnitHandler{
    0x4B, 0x51, 0x47, 0xF8, 0x46, 0x54, 0x48, 0x6B,
    0x8D, 0xAB, 0x30, 0xBA, 0x16, 0x3A, 0x3C, 0x56};

// Whether the 16 bytes at iid are id; false for a null pointer.
inline bool iidEqual(const void* iid, const IID& id) noexcept {
  // The null test must come first, because memcmp may not be given a null pointer. Comparing bytes
  // puts no demand on the alignment of iid and makes the signedness of char in a TUID irrelevant.
  return iid != nullptr && std::memcmp(iid, id.data(), id.size()) == 0;
}

// ---------------------------------------------------------------------------
// Interfaces named by the structures below, and structures whose layout the
// module never needs (they are passed through by pointer only).

extern "C" {
// An incomplete type is enough here, since ProcessData only holds pointers to it. Code that calls
// its methods needs the full definition.
struct IParameterChanges;
struct IEventList;
// As only the name is known here, this type and the two after it cannot be created, copied or
// measured with sizeof from this header alone.
struct NoteExpressionTypeInfo;
struct KeyswitchInfo;
struct RepresentationInfo;
}

// ---------------------------------------------------------------------------
// Structures, in the natural x86-64 layout

// IPluginFactory::getFactoryInfo.
struct PFactoryInfo {
  static constexpr int32 kNoFlags = 0;
  static constexpr int32 kClassesDiscardable = 1 << 0;
  static constexpr int32 kLicenseCheck = 1 << 1;
  // Bit 2 is skipped, so this is 8 and not 4. The positions are fixed by the interface and must
  // not be closed up.
  static constexpr int32 kComponentNonDiscardable = 1 << 3;
  static constexpr int32 kUnicode = 1 << 4;

  // Fixed storage inside the structure, not a pointer: text is copied in, at most 63 bytes plus
  // the terminator. The limit counts bytes, so UTF-8 text beyond ASCII holds fewer characters.
  char8 vendor[64];
  char8 url[256];
  char8 email[128];
  int32 flags;
};

// 0x10, which tells the host to read the factory's text as Unicode.
inline constexpr int32 kDefaultFactoryFlags = PFactoryInfo::kUnicode;

// IPluginFactory::getClassInfo.
struct PClassInfo {
  // A cardinality: any number of instances.
  static constexpr int32 kManyInstances = 0x7FFFFFFF;

  // Identifies the class, not an interface; its bytes must stay the same between releases, or
  // saved projects no longer find the plug-in.
  TUID cid;
  int32 cardinality;
  // Compared as text with the class category strings, so it has to match one exactly, capitals and
  // spaces included.
  char8 category[32];
  char8 name[64];
};

// IPluginFactory2::getClassInfo2.
struct PClassInfo2 {
  // The first four fields repeat PClassInfo with the same offsets, and the added fields start at
  // 116, where PClassInfo ends.
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char8 name[64];
  uint32 classFlags;
  // Always 8-bit text, also in the wide variant of this structure.
  char8 subCategories[128];
  char8 vendor[64];
  char8 version[64];
  char8 sdkVersion[64];
};

// IPluginFactory3::getClassInfoUnicode.
struct PClassInfoW {
  TUID cid;
  int32 cardinality;
  char8 category[32];
  // 64 units are 128 bytes here against 64 in PClassInfo2, so classFlags moves from offset 116 to
  // 180 and the two structures cannot be read as one another from this field on.
  char16 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char16 vendor[64];
  char16 version[64];
  char16 sdkVersion[64];
};

// The right and bottom members are edges, not sizes: the width is right - left, so a view from 100
// to 900 is 800 wide.
struct ViewRect {
  int32 left;
  int32 top;
  int32 right;
  int32 bottom;
};

struct BusInfo {
  // flags bits.
  static constexpr uint32 kDefaultActive = 1 << 0;
  static constexpr uint32 kIsControlVoltage = 1 << 1;

  MediaType mediaType;
  BusDirection direction;
  // The number of channels in this one bus; the number of buses is asked for separately.
  int32 channelCount;
  // Stored in place, 256 bytes from offset 12, which puts busType at 268.
  String128 name;
  BusType busType;
  uint32 flags;
};

// The bus index counts within the given media type, so it is read together with mediaType.
struct RoutingInfo {
  MediaType mediaType;
  int32 busIndex;
  int32 channel;
};

struct ProcessSetup {
  int32 processMode;
  int32 symbolicSampleSize;
  // An upper bound that sizes buffers in advance. Individual blocks may be shorter, so processing
  // must go by ProcessData::numSamples.
  int32 maxSamplesPerBlock;
  // The three int32 fields end at 12, but a double needs 8-byte alignment, so 4 bytes of padding
  // put this at 16.
  SampleRate sampleRate;
};

// One bus of a process call: channelBuffers32 or channelBuffers64 according
// to the block's symbolicSampleSize.
struct AudioBusBuffers {
  int32 numChannels;
  // One bit per channel, with bit 0 for channel 0: a stereo bus that is silent on both sides has
  // 0x3. Set bits only describe the buffers, so an output marked silent must still be filled with
  // zeros.
  uint64 silenceFlags;
  // Both members are the same 8 bytes, a pointer to an array of numChannels channel pointers.
  // Reading the member that does not match the sample size would take floats for doubles or the
  // reverse.
  union {
    Sample32** channelBuffers32;
    Sample64** channelBuffers64;
  };
};

struct FrameRate {
  // flags bits.
  static constexpr uint32 kPullDownRate = 1 << 0;
  // Combines with kPullDownRate: 29.97 drop-frame is framesPerSecond 30 with flags 3, as the
  // pull-down scales the rate by 1000/1001 and 30 * 1000 / 1001 is about 29.97.
  static constexpr uint32 kDropRate = 1 << 1;

  uint32 framesPerSecond;
  uint32 flags;
};

// Two single bytes followed by an int16 leave no padding: 4 bytes, aligned to 2.
struct Chord {
  uint8 keyNote;
  uint8 rootNote;
  int16 chordMask;
};

// The transport at the start of a block. state says which fields are valid.
struct ProcessContext {
  // state bits.
  static constexpr uint32 kPlaying = 1 << 1;
  // Says that looping is switched on, while kCycleValid says that the cycle fields hold values.
  // One can be set without the other.
  static constexpr uint32 kCycleActive = 1 << 2;
  static constexpr uint32 kRecording = 1 << 3;
  // From here on the bits vouch for fields rather than describe the transport. A playing host that
  // supplies tempo and time signature sets 0x2 | 0x400 | 0x2000 = 0x2402.
  static constexpr uint32 kSystemTimeValid = 1 << 8;
  static constexpr uint32 kProjectTimeMusicValid = 1 << 9;
  static constexpr uint32 kTempoValid = 1 << 10;
  static constexpr uint32 kBarPositionValid = 1 << 11;
  static constexpr uint32 kCycleValid = 1 << 12;
  static constexpr uint32 kTimeSigValid = 1 << 13;
  static constexpr uint32 kSmpteValid = 1 << 14;
  static constexpr uint32 kClockValid = 1 << 15;
  // Bit 16 is skipped, so this does not follow on from kClockValid.
  static constexpr uint32 kContTimeValid = 1 << 17;
  static constexpr uint32 kChordValid = 1 << 18;

  uint32 state;
  // Together with projectTimeSamples this has no validity bit, and both can be read whatever state
  // holds.
  double sampleRate;
  // Signed, because a project position can lie before zero, for instance during pre-roll.
  TSamples projectTimeSamples;
  int64 systemTime;
  // Needs kContTimeValid. It keeps counting when the cycle jumps back, unlike projectTimeSamples.
  // The spelling is that of the published field.
  TSamples continousTimeSamples;
  // Counts quarter notes whatever the time signature: at 120 beats per minute one second is 2.0.
  TQuarterNotes projectTimeMusic;
  TQuarterNotes barPositionMusic;
  // Both cycle positions depend on kCycleValid and are in quarter notes.
  TQuarterNotes cycleStartMusic;
  TQuarterNotes cycleEndMusic;
  double tempo;
  // A bar lasts numerator * 4 / denominator quarter notes, so 6/8 gives 6 * 4 / 8 = 3. Check
  // kTimeSigValid first, since an unset denominator could be zero.
  int32 timeSigNumerator;
  int32 timeSigDenominator;
  Chord chord;
  int32 smpteOffsetSubframes;
  FrameRate frameRate;
  // Needs kClockValid. MIDI clock runs at 24 ticks per quarter note, so at 120 beats per minute
  // and 48000 Hz the ticks are 1000 samples apart.
  int32 samplesToNextClock;
};

struct ProcessData {
  int32 processMode;
  int32 symbolicSampleSize;
  // Can be 0 when a host only wants parameter changes delivered; the audio buffers must not be
  // touched in that case.
  int32 numSamples;
  // Counts buses, not channels: it is the length of the inputs array, and each entry has its own
  // numChannels.
  int32 numInputs;
  int32 numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  // May be null when there is nothing to deliver, so test it before use; the same holds for the
  // other change and event lists.
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  // Optional as well: a host may pass null, which leaves the block without transport information.
  ProcessContext* processContext;
};

struct ParameterInfo {
  // flags bits.
  static constexpr int32 kNoFlags = 0;
  // A bit mask: an automatable bypass parameter has kCanAutomate | kIsBypass = 0x10001.
  static constexpr int32 kCanAutomate = 1 << 0;
  static constexpr int32 kIsReadOnly = 1 << 1;
  static constexpr int32 kIsWrapAround = 1 << 2;
  static constexpr int32 kIsList = 1 << 3;
  static constexpr int32 kIsHidden = 1 << 4;
  // The positions jump from bit 4 to bit 15, and kIsBypass at bit 16 no longer fits 16 bits, so
  // flags must be handled as a full int32.
  static constexpr int32 kIsProgramChange = 1 << 15;
  static constexpr int32 kIsBypass = 1 << 16;

  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  // The number of steps between values, not of values: 0 is continuous, 1 is a switch and 3 gives
  // four values. To get the index, multiply the normalized value by stepCount + 1, truncate, and
  // limit to stepCount: with 3 steps, 0.5 gives 2, while 1.0 gives 4, limited to 3.
  int32 stepCount;
  // In the range 0 to 1, not in the units shown to the user. The fields before it end at 776,
  // already a multiple of 8, so no padding is needed.
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32 flags;
};

struct UnitInfo {
  UnitID id;
  // The identifier of the enclosing unit, or kNoParentUnitId for the root, which makes the units a
  // tree.
  UnitID parentUnitId;
  String128 name;
  // kNoProgramListId when the unit has no programs.
  ProgramListID programListId;
};

struct ProgramListInfo {
  ProgramListID id;
  String128 name;
  // Valid program indexes run from 0 to programCount - 1.
  int32 programCount;
};

// Event payloads, one per Event type.

struct NoteOnEvent {
  int16 channel;
  int16 pitch;
  float tuning;
  float velocity;
  int32 length;
  // Ties later events to this note. It is -1 when the host gives no identifier, and channel and
  // pitch must then identify the note.
  int32 noteId;
};

struct NoteOffEvent {
  int16 channel;
  int16 pitch;
  // The order differs from NoteOnEvent, where tuning precedes velocity. Initialising both with the
  // same positional list would put values into the wrong fields.
  float velocity;
  int32 noteId;
  float tuning;
};

struct DataEvent {
  // type values.
  static constexpr uint32 kMidiSysEx = 0;

  uint32 size;
  uint32 type;
  // Points to size bytes outside the event. Copying the event copies only this pointer, so data
  // needed after the call has to be copied separately; the text pointers in the other payloads
  // work the same way.
  const uint8* bytes;
};

struct PolyPressureEvent {
  int16 channel;
  int16 pitch;
  float pressure;
  int32 noteId;
};

struct NoteExpressionValueEvent {
  NoteExpressionTypeID typeId;
  // Refers to the note identifier from the note-on event, so the expression affects that note
  // alone.
  int32 noteId;
  NoteExpressionValue value;
};

struct NoteExpressionTextEvent {
  NoteExpressionTypeID typeId;
  int32 noteId;
  // Ends at 12, and the pointer after it starts at 16 for alignment.
  uint32 textLen;
  const TChar* text;
};

struct ChordEvent {
  int16 root;
  int16 bassNote;
  int16 mask;
  // A 16-bit length here and in ScaleEvent, but 32 bits in NoteExpressionTextEvent. The four
  // 16-bit fields fill 8 bytes, so the pointer follows without a gap.
  uint16 textLen;
  const TChar* text;
};

struct ScaleEvent {
  int16 root;
  int16 mask;
  uint16 textLen;
  const TChar* text;
};

struct LegacyMIDICCOutEvent {
  // Unsigned, unlike the other three bytes, because special controllers such as kPitchBend at 129
  // exceed what an int8 can hold.
  uint8 controlNumber;
  int8 channel;
  int8 value;
  // The second data byte for messages that carry two, such as pitch bend; a plain controller needs
  // only value.
  int8 value2;
};

// One event of an IEventList; type selects the member of the union.
struct Event {
  // type values.
  static constexpr uint16 kNoteOnEvent = 0;
  static constexpr uint16 kNoteOffEvent = 1;
  static constexpr uint16 kDataEvent = 2;
  static constexpr uint16 kPolyPressureEvent = 3;
  static constexpr uint16 kNoteExpressionValueEvent = 4;
  static constexpr uint16 kNoteExpressionTextEvent = 5;
  static constexpr uint16 kChordEvent = 6;
  static constexpr uint16 kScaleEvent = 7;
  // Stands apart from the consecutive types, so a table indexed by type cannot cover it and it
  // needs a check of its own.
  static constexpr uint16 kLegacyMIDICCOutEvent = 0xFFFF;
  // flags bits.
  static constexpr uint16 kIsLive = 1 << 0;
  static constexpr uint16 kUserReserved1 = 1 << 14;
  static constexpr uint16 kUserReserved2 = 1 << 15;

  int32 busIndex;
  // Counted in samples from the start of the current block, so a valid offset is below that
  // block's numSamples.
  int32 sampleOffset;
  TQuarterNotes ppqPosition;
  uint16 flags;
  uint16 type;
  // Read only the member that type selects. The payloads overlap without sharing a layout: offset
  // 32 holds velocity in a note-on but noteId in a note-off.
  union {
    NoteOnEvent noteOn;
    NoteOffEvent noteOff;
    DataEvent data;
    PolyPressureEvent polyPressure;
    NoteExpressionValueEvent noteExpressionValue;
    NoteExpressionTextEvent noteExpressionText;
    ChordEvent chord;
    ScaleEvent scale;
    LegacyMIDICCOutEvent midiCCOut;
  };
};

// Published sizes, alignments and offsets.

TESSEL_VST3_STRUCT(PFactoryInfo, 452, 4);
// Each offset is the sum of the sizes and padding before it: url follows at 64, email at 64 + 256
// = 320 and flags at 448.
TESSEL_VST3_FIELD(PFactoryInfo, vendor, 0, 64);
TESSEL_VST3_FIELD(PFactoryInfo, url, 64, 256);
TESSEL_VST3_FIELD(PFactoryInfo, email, 320, 128);
TESSEL_VST3_FIELD(PFactoryInfo, flags, 448, 4);

TESSEL_VST3_STRUCT(PClassInfo, 116, 4);
TESSEL_VST3_FIELD(PClassInfo, cid, 0, 16);
TESSEL_VST3_FIELD(PClassInfo, cardinality, 16, 4);
TESSEL_VST3_FIELD(PClassInfo, category, 20, 32);
TESSEL_VST3_FIELD(PClassInfo, name, 52, 64);

TESSEL_VST3_STRUCT(PClassInfo2, 440, 4);
TESSEL_VST3_FIELD(PClassInfo2, cid, 0, 16);
TESSEL_VST3_FIELD(PClassInfo2, cardinality, 16, 4);
TESSEL_VST3_FIELD(PClassInfo2, category, 20, 32);
TESSEL_VST3_FIELD(PClassInfo2, name, 52, 64);
TESSEL_VST3_FIELD(PClassInfo2, classFlags, 116, 4);
TESSEL_VST3_FIELD(PClassInfo2, subCategories, 120, 128);
TESSEL_VST3_FIELD(PClassInfo2, vendor, 248, 64);
TESSEL_VST3_FIELD(PClassInfo2, version, 312, 64);
TESSEL_VST3_FIELD(PClassInfo2, sdkVersion, 376, 64);

TESSEL_VST3_STRUCT(PClassInfoW, 696, 4);
// Offsets match PClassInfo2 up to the start of name; everything after it moves because the name is
// twice as large.
TESSEL_VST3_FIELD(PClassInfoW, cid, 0, 16);
TESSEL_VST3_FIELD(PClassInfoW, cardinality, 16, 4);
TESSEL_VST3_FIELD(PClassInfoW, category, 20, 32);
TESSEL_VST3_FIELD(PClassInfoW, name, 52, 128);
TESSEL_VST3_FIELD(PClassInfoW, classFlags, 180, 4);
TESSEL_VST3_FIELD(PClassInfoW, subCategories, 184, 128);
TESSEL_VST3_FIELD(PClassInfoW, vendor, 312, 128);
TESSEL_VST3_FIELD(PClassInfoW, version, 440, 128);
TESSEL_VST3_FIELD(PClassInfoW, sdkVersion, 568, 128);

TESSEL_VST3_STRUCT(ViewRect, 16, 4);
TESSEL_VST3_FIELD(ViewRect, left, 0, 4);
TESSEL_VST3_FIELD(ViewRect, top, 4, 4);
TESSEL_VST3_FIELD(ViewRect, right, 8, 4);
TESSEL_VST3_FIELD(ViewRect, bottom, 12, 4);

TESSEL_VST3_STRUCT(BusInfo, 276, 4);
TESSEL_VST3_FIELD(BusInfo, mediaType, 0, 4);
TESSEL_VST3_FIELD(BusInfo, direction, 4, 4);
TESSEL_VST3_FIELD(BusInfo, channelCount, 8, 4);
TESSEL_VST3_FIELD(BusInfo, name, 12, 256);
TESSEL_VST3_FIELD(BusInfo, busType, 268, 4);
TESSEL_VST3_FIELD(BusInfo, flags, 272, 4);

TESSEL_VST3_STRUCT(RoutingInfo, 12, 4);
TESSEL_VST3_FIELD(RoutingInfo, mediaType, 0, 4);
TESSEL_VST3_FIELD(RoutingInfo, busIndex, 4, 4);
TESSEL_VST3_FIELD(RoutingInfo, channel, 8, 4);

TESSEL_VST3_STRUCT(ProcessSetup, 24, 8);
TESSEL_VST3_FIELD(ProcessSetup, processMode, 0, 4);
TESSEL_VST3_FIELD(ProcessSetup, symbolicSampleSize, 4, 4);
TESSEL_VST3_FIELD(ProcessSetup, maxSamplesPerBlock, 8, 4);
// Confirms the gap from 12 to 16 that alignment creates.
TESSEL_VST3_FIELD(ProcessSetup, sampleRate, 16, 8);

TESSEL_VST3_STRUCT(AudioBusBuffers, 24, 8);
TESSEL_VST3_FIELD(AudioBusBuffers, numChannels, 0, 4);
TESSEL_VST3_FIELD(AudioBusBuffers, silenceFlags, 8, 8);
TESSEL_VST3_FIELD(AudioBusBuffers, channelBuffers32, 16, 8);
// The same offset as channelBuffers32 proves that the two share storage.
TESSEL_VST3_FIELD(AudioBusBuffers, channelBuffers64, 16, 8);

TESSEL_VST3_STRUCT(ProcessData, 80, 8);
TESSEL_VST3_FIELD(ProcessData, processMode, 0, 4);
TESSEL_VST3_FIELD(ProcessData, symbolicSampleSize, 4, 4);
TESSEL_VST3_FIELD(ProcessData, numSamples, 8, 4);
TESSEL_VST3_FIELD(ProcessData, numInputs, 12, 4);
TESSEL_VST3_FIELD(ProcessData, numOutputs, 16, 4);
// The five int32 fields end at 20, and the first pointer is aligned up to 24.
TESSEL_VST3_FIELD(ProcessData, inputs, 24, 8);
TESSEL_VST3_FIELD(ProcessData, outputs, 32, 8);
TESSEL_VST3_FIELD(ProcessData, inputParameterChanges, 40, 8);
TESSEL_VST3_FIELD(ProcessData, outputParameterChanges, 48, 8);
TESSEL_VST3_FIELD(ProcessData, inputEvents, 56, 8);
TESSEL_VST3_FIELD(ProcessData, outputEvents, 64, 8);
TESSEL_VST3_FIELD(ProcessData, processContext, 72, 8);

TESSEL_VST3_STRUCT(ParameterInfo, 792, 8);
TESSEL_VST3_FIELD(ParameterInfo, id, 0, 4);
TESSEL_VST3_FIELD(ParameterInfo, title, 4, 256);
TESSEL_VST3_FIELD(ParameterInfo, shortTitle, 260, 256);
TESSEL_VST3_FIELD(ParameterInfo, units, 516, 256);
TESSEL_VST3_FIELD(ParameterInfo, stepCount, 772, 4);
TESSEL_VST3_FIELD(ParameterInfo, defaultNormalizedValue, 776, 8);
TESSEL_VST3_FIELD(ParameterInfo, unitId, 784, 4);
TESSEL_VST3_FIELD(ParameterInfo, flags, 788, 4);

TESSEL_VST3_STRUCT(UnitInfo, 268, 4);
TESSEL_VST3_FIELD(UnitInfo, id, 0, 4);
TESSEL_VST3_FIELD(UnitInfo, parentUnitId, 4, 4);
TESSEL_VST3_FIELD(UnitInfo, name, 8, 256);
TESSEL_VST3_FIELD(UnitInfo, programListId, 264, 4);

TESSEL_VST3_STRUCT(ProgramListInfo, 264, 4);
TESSEL_VST3_FIELD(ProgramListInfo, id, 0, 4);
TESSEL_VST3_FIELD(ProgramListInfo, name, 4, 256);
TESSEL_VST3_FIELD(ProgramListInfo, programCount, 260, 4);

TESSEL_VST3_STRUCT(FrameRate, 8, 4);
TESSEL_VST3_FIELD(FrameRate, framesPerSecond, 0, 4);
TESSEL_VST3_FIELD(FrameRate, flags, 4, 4);

TESSEL_VST3_STRUCT(Chord, 4, 2);
TESSEL_VST3_FIELD(Chord, keyNote, 0, 1);
TESSEL_VST3_FIELD(Chord, rootNote, 1, 1);
TESSEL_VST3_FIELD(Chord, chordMask, 2, 2);

// The last field ends at 108; the 8-byte alignment rounds the size up to 112.
TESSEL_VST3_STRUCT(ProcessContext, 112, 8);
TESSEL_VST3_FIELD(ProcessContext, state, 0, 4);
TESSEL_VST3_FIELD(ProcessContext, sampleRate, 8, 8);
TESSEL_VST3_FIELD(ProcessContext, projectTimeSamples, 16, 8);
TESSEL_VST3_FIELD(ProcessContext, systemTime, 24, 8);
TESSEL_VST3_FIELD(ProcessContext, continousTimeSamples, 32, 8);
TESSEL_VST3_FIELD(ProcessContext, projectTimeMusic, 40, 8);
TESSEL_VST3_FIELD(ProcessContext, barPositionMusic, 48, 8);
TESSEL_VST3_FIELD(ProcessContext, cycleStartMusic, 56, 8);
TESSEL_VST3_FIELD(ProcessContext, cycleEndMusic, 64, 8);
TESSEL_VST3_FIELD(ProcessContext, tempo, 72, 8);
TESSEL_VST3_FIELD(ProcessContext, timeSigNumerator, 80, 4);
TESSEL_VST3_FIELD(ProcessContext, timeSigDenominator, 84, 4);
TESSEL_VST3_FIELD(ProcessContext, chord, 88, 4);
TESSEL_VST3_FIELD(ProcessContext, smpteOffsetSubframes, 92, 4);
TESSEL_VST3_FIELD(ProcessContext, frameRate, 96, 8);
TESSEL_VST3_FIELD(ProcessContext, samplesToNextClock, 104, 4);

TESSEL_VST3_STRUCT(NoteExpressionValueEvent, 16, 8);
TESSEL_VST3_FIELD(NoteExpressionValueEvent, typeId, 0, 4);
TESSEL_VST3_FIELD(NoteExpressionValueEvent, noteId, 4, 4);
TESSEL_VST3_FIELD(NoteExpressionValueEvent, value, 8, 8);

TESSEL_VST3_STRUCT(NoteExpressionTextEvent, 24, 8);
TESSEL_VST3_FIELD(NoteExpressionTextEvent, typeId, 0, 4);
TESSEL_VST3_FIELD(NoteExpressionTextEvent, noteId, 4, 4);
TESSEL_VST3_FIELD(NoteExpressionTextEvent, textLen, 8, 4);
TESSEL_VST3_FIELD(NoteExpressionTextEvent, text, 16, 8);

TESSEL_VST3_STRUCT(NoteOnEvent, 20, 4);
TESSEL_VST3_FIELD(NoteOnEvent, channel, 0, 2);
TESSEL_VST3_FIELD(NoteOnEvent, pitch, 2, 2);
TESSEL_VST3_FIELD(NoteOnEvent, tuning, 4, 4);
TESSEL_VST3_FIELD(NoteOnEvent, velocity, 8, 4);
TESSEL_VST3_FIELD(NoteOnEvent, length, 12, 4);
TESSEL_VST3_FIELD(NoteOnEvent, noteId, 16, 4);

TESSEL_VST3_STRUCT(NoteOffEvent, 16, 4);
TESSEL_VST3_FIELD(NoteOffEvent, channel, 0, 2);
TESSEL_VST3_FIELD(NoteOffEvent, pitch, 2, 2);
TESSEL_VST3_FIELD(NoteOffEvent, velocity, 4, 4);
TESSEL_VST3_FIELD(NoteOffEvent, noteId, 8, 4);
TESSEL_VST3_FIELD(NoteOffEvent, tuning, 12, 4);

TESSEL_VST3_STRUCT(DataEvent, 16, 8);
TESSEL_VST3_FIELD(DataEvent, size, 0, 4);
TESSEL_VST3_FIELD(DataEvent, type, 4, 4);
TESSEL_VST3_FIELD(DataEvent, bytes, 8, 8);

TESSEL_VST3_STRUCT(PolyPressureEvent, 12, 4);
TESSEL_VST3_FIELD(PolyPressureEvent, channel, 0, 2);
TESSEL_VST3_FIELD(PolyPressureEvent, pitch, 2, 2);
TESSEL_VST3_FIELD(PolyPressureEvent, pressure, 4, 4);
TESSEL_VST3_FIELD(PolyPressureEvent, noteId, 8, 4);

TESSEL_VST3_STRUCT(ChordEvent, 16, 8);
TESSEL_VST3_FIELD(ChordEvent, root, 0, 2);
TESSEL_VST3_FIELD(ChordEvent, bassNote, 2, 2);
TESSEL_VST3_FIELD(ChordEvent, mask, 4, 2);
TESSEL_VST3_FIELD(ChordEvent, textLen, 6, 2);
TESSEL_VST3_FIELD(ChordEvent, text, 8, 8);

TESSEL_VST3_STRUCT(ScaleEvent, 16, 8);
TESSEL_VST3_FIELD(ScaleEvent, root, 0, 2);
TESSEL_VST3_FIELD(ScaleEvent, mask, 2, 2);
TESSEL_VST3_FIELD(ScaleEvent, textLen, 4, 2);
// Three 16-bit fields end at 6, so 2 bytes of padding precede the pointer, which ChordEvent does
// not have.
TESSEL_VST3_FIELD(ScaleEvent, text, 8, 8);

TESSEL_VST3_STRUCT(LegacyMIDICCOutEvent, 4, 1);
TESSEL_VST3_FIELD(LegacyMIDICCOutEvent, controlNumber, 0, 1);
TESSEL_VST3_FIELD(LegacyMIDICCOutEvent, channel, 1, 1);
TESSEL_VST3_FIELD(LegacyMIDICCOutEvent, value, 2, 1);
TESSEL_VST3_FIELD(LegacyMIDICCOutEvent, value2, 3, 1);

// The union needs 8-byte alignment, so it starts at 24 although type ends at 20. Its largest
// member, the 24-byte text event, brings the size to 48.
TESSEL_VST3_STRUCT(Event, 48, 8);
TESSEL_VST3_FIELD(Event, busIndex, 0, 4);
TESSEL_VST3_FIELD(Event, sampleOffset, 4, 4);
TESSEL_VST3_FIELD(Event, ppqPosition, 8, 8);
TESSEL_VST3_FIELD(Event, flags, 16, 2);
TESSEL_VST3_FIELD(Event, type, 18, 2);
TESSEL_VST3_FIELD(Event, noteOn, 24, 20);
TESSEL_VST3_FIELD(Event, noteOff, 24, 16);
TESSEL_VST3_FIELD(Event, data, 24, 16);
TESSEL_VST3_FIELD(Event, polyPressure, 24, 12);
TESSEL_VST3_FIELD(Event, noteExpressionValue, 24, 16);
TESSEL_VST3_FIELD(Event, noteExpressionText, 24, 24);
TESSEL_VST3_FIELD(Event, chord, 24, 16);
TESSEL_VST3_FIELD(Event, scale, 24, 16);
TESSEL_VST3_FIELD(Event, midiCCOut, 24, 4);

// Offsets from here on count from the start of Event: the union's 24 plus the position inside the
// payload, so pitch is 24 + 2 = 26. They catch a payload whose fields were swapped without
// changing its size.
TESSEL_VST3_MEMBER(Event, noteOn, channel, 24, 2);
TESSEL_VST3_MEMBER(Event, noteOn, pitch, 26, 2);
TESSEL_VST3_MEMBER(Event, noteOn, tuning, 28, 4);
TESSEL_VST3_MEMBER(Event, noteOn, velocity, 32, 4);
TESSEL_VST3_MEMBER(Event, noteOn, length, 36, 4);
TESSEL_VST3_MEMBER(Event, noteOn, noteId, 40, 4);
TESSEL_VST3_MEMBER(Event, noteOff, channel, 24, 2);
TESSEL_VST3_MEMBER(Event, noteOff, pitch, 26, 2);
TESSEL_VST3_MEMBER(Event, noteOff, velocity, 28, 4);
TESSEL_VST3_MEMBER(Event, noteOff, noteId, 32, 4);
TESSEL_VST3_MEMBER(Event, noteOff, tuning, 36, 4);
TESSEL_VST3_MEMBER(Event, data, size, 24, 4);
TESSEL_VST3_MEMBER(Event, data, type, 28, 4);
TESSEL_VST3_MEMBER(Event, data, bytes, 32, 8);
TESSEL_VST3_MEMBER(Event, polyPressure, channel, 24, 2);
TESSEL_VST3_MEMBER(Event, polyPressure, pitch, 26, 2);
TESSEL_VST3_MEMBER(Event, polyPressure, pressure, 28, 4);
TESSEL_VST3_MEMBER(Event, polyPressure, noteId, 32, 4);
TESSEL_VST3_MEMBER(Event, noteExpressionValue, typeId, 24, 4);
TESSEL_VST3_MEMBER(Event, noteExpressionValue, noteId, 28, 4);
TESSEL_VST3_MEMBER(Event, noteExpressionValue, value, 32, 8);
TESSEL_VST3_MEMBER(Event, noteExpressionText, typeId, 24, 4);
TESSEL_VST3_MEMBER(Event, noteExpressionText, noteId, 28, 4);
TESSEL_VST3_MEMBER(Event, noteExpressionText, textLen, 32, 4);
TESSEL_VST3_MEMBER(Event, noteExpressionText, text, 40, 8);
TESSEL_VST3_MEMBER(Event, chord, root, 24, 2);
TESSEL_VST3_MEMBER(Event, chord, bassNote, 26, 2);
TESSEL_VST3_MEMBER(Event, chord, mask, 28, 2);
TESSEL_VST3_MEMBER(Event, chord, textLen, 30, 2);
TESSEL_VST3_MEMBER(Event, chord, text, 32, 8);
TESSEL_VST3_MEMBER(Event, scale, root, 24, 2);
TESSEL_VST3_MEMBER(Event, scale, mask, 26, 2);
TESSEL_VST3_MEMBER(Event, scale, textLen, 28, 2);
TESSEL_VST3_MEMBER(Event, scale, text, 32, 8);
TESSEL_VST3_MEMBER(Event, midiCCOut, controlNumber, 24, 1);
TESSEL_VST3_MEMBER(Event, midiCCOut, channel, 25, 1);
TESSEL_VST3_MEMBER(Event, midiCCOut, value, 26, 1);
TESSEL_VST3_MEMBER(Event, midiCCOut, value2, 27, 1);

// The same check for the chord nested at 88 in ProcessContext.
TESSEL_VST3_MEMBER(ProcessContext, chord, keyNote, 88, 1);
TESSEL_VST3_MEMBER(ProcessContext, chord, rootNote, 89, 1);
TESSEL_VST3_MEMBER(ProcessContext, chord, chordMask, 90, 2);

// The flag values as published (the definitions above spell them as bits).
static_assert(PFactoryInfo::kComponentNonDiscardable == 0x8 && PFactoryInfo::kUnicode == 0x10);
// Tests the values beside the skipped positions, where a miscounted shift is easiest to make.
static_assert(ProcessContext::kContTimeValid == 0x20000 && ProcessContext::kChordValid == 0x40000 &&
              ProcessContext::kSystemTimeValid == 0x100 && ProcessContext::kClockValid == 0x8000);
static_assert(ParameterInfo::kIsProgramChange == 0x8000 && ParameterInfo::kIsBypass == 0x10000);
static_assert(kParamIDMappingChanged == 0x800 && kLatencyChanged == 8);
// The two highest bits still fit the uint16 flags field of Event.
static_assert(Event::kUserReserved1 == 0x4000 && Event::kUserReserved2 == 0x8000);

}  // namespace tessel::vst3

#undef TESSEL_VST3_STRUCT
#undef TESSEL_VST3_FIELD
#undef TESSEL_VST3_MEMBER
