/*
 * Fixes the memory layout through which a host and a plug-in call each other without sharing C++
 * classes. A call loads lpVtbl from the object, picks the function pointer at the slot's offset
 * and passes the object back as self. Some tables are filled in by the plug-in and called by the
 * host, others the reverse, and queryInterface leads from one interface of an object to another.
 * Assertions after each table pin its length and slot positions, so an inserted or moved slot
 * stops the build.
 */
#pragma once

// Function tables of the VST 3 interfaces on Linux x86-64. Include
// "tessel/vst3/abi.h" rather than this file.
//
// An interface object is a struct whose first and only member, lpVtbl,
// points to its table. Every slot is a plain C function taking the object
// itself first; there is no destructor slot. A table that continues another
// interface repeats that interface's slots first, so each table here is
// complete and flat. Arguments that the interfaces declare as C++
// references are pointers at this level.

#include "tessel/vst3/abi_types.h"

// Interface I has a table of exactly n slots of one pointer each, and its
// object is a lone table pointer.
#define TESSEL_VST3_INTERFACE(I, n)                                           \
  static_assert(sizeof(I##Vtbl) == (n) * sizeof(void*) &&                     \
                    std::is_standard_layout_v<I##Vtbl> &&                     \
                    sizeof(I) == sizeof(void*) && offsetof(I, lpVtbl) == 0,   \
                #I ": table size")
// Compares the byte offset of one slot with its index times the pointer size: with 8-byte
// pointers, index 6 must sit at byte 48. The size check alone would miss two slots that trade
// places. beginEdit and endEdit have the same type, and swapping them would leave that table 56
// bytes long. Neither macro looks at parameter or return types, so a changed signature has to be
// compared with the interface by hand.
#define TESSEL_VST3_SLOT(T, slot, index)                                      \
  static_assert(offsetof(T, slot) == (index) * sizeof(void*),                 \
                #T "::" #slot ": slot index")

namespace tessel::vst3 {

extern "C" {

// Declared ahead because the tables refer to objects defined further down. IEditControllerVtbl
// returns an IPlugView pointer long before IPlugView is defined, and each table names its own
// object type in self before that object is complete. The surrounding extern "C" gives the
// function pointer types C language linkage.
struct FUnknown;
struct IPluginBase;
struct IPluginFactory;
struct IPluginFactory2;
struct IPluginFactory3;
struct IComponent;
struct IAudioProcessor;
struct IEditController;
struct IEditController2;
struct IMidiMapping;
struct IUnitInfo;
struct IUnitData;
struct IProgramListData;
struct IConnectionPoint;
struct IMessage;
struct IPlugView;
struct IPlugViewContentScaleSupport;
struct IPlugFrame;
struct IRunLoop;
struct ITimerHandler;
struct IEventHandler;
struct IComponentHandler;
struct IComponentHandler2;
struct IComponentHandlerBusActivation;
struct IEventList;
struct IParameterChanges;
struct IParamValueQueue;
struct IBStream;
struct ISizeableStream;
struct IHostApplication;
struct IAttributeList;
struct IProcessContextRequirements;
struct IAudioPresentationLatency;
struct INoteExpressionController;
struct IKeyswitchController;
struct IMidiLearn;
struct IParameterFinder;
struct IInfoListener;
struct IXmlRepresentationController;
struct IPlugInterfaceSupport;
struct IStreamAttributes;
struct IUnitHandler;

// FUnknown: 3 slots.
struct FUnknownVtbl {
  // The iid points at 16 raw bytes, not at text. It may contain zero bytes, so compare it with
  // memcmp over the full length and not with strcmp. On success the pointer stored in obj carries
  // a reference that the caller must release.
  tresult (*queryInterface)(FUnknown* self, const char* iid, void** obj);
  // The returned count may be out of date by the time the caller reads it if another thread shares
  // the object, so it suits diagnostics and not decisions.
  uint32_t (*addRef)(FUnknown* self);
  // Drops one reference; an object normally destroys itself inside the call when its count reaches
  // zero. Do not touch self afterwards unless a further reference is held.
  uint32_t (*release)(FUnknown* self);
};
// Common view of an interface object. The tables below begin with the same three slots at the same
// offsets, so a pointer to one of those objects can be handed out as FUnknown* and still be
// counted and queried. An implementation can keep its own data behind lpVtbl in a larger struct,
// but nothing may come before it, because callers read the table pointer from offset 0.
struct FUnknown {
  const FUnknownVtbl* lpVtbl;
};
// Demands 24 bytes for the table and 8 for the object. A slot added to a table needs a new count
// here, or the size check fails, and its own TESSEL_VST3_SLOT line, or its position goes
// unchecked.
TESSEL_VST3_INTERFACE(FUnknown, 3);
TESSEL_VST3_SLOT(FUnknownVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(FUnknownVtbl, addRef, 1);
TESSEL_VST3_SLOT(FUnknownVtbl, release, 2);

// IPluginBase, continuing FUnknown: 5 slots.
struct IPluginBaseVtbl {
  // FUnknown
  tresult (*queryInterface)(IPluginBase* self, const char* iid, void** obj);
  // Same position as in FUnknown, but self is typed as this interface, so a caller holding an
  // IPluginBase* needs no cast. To C++ the two function types differ, so an implementation shared
  // between tables needs a cast, a template or a wrapper.
  uint32_t (*addRef)(IPluginBase* self);
  uint32_t (*release)(IPluginBase* self);
  // IPluginBase
  tresult (*initialize)(IPluginBase* self, FUnknown* context);
  // Counterpart of initialize, called before the last release. References to the context and to
  // other host objects taken since initialize are given back here.
  tresult (*terminate)(IPluginBase* self);
};
struct IPluginBase {
  const IPluginBaseVtbl* lpVtbl;
};
// Three slots from FUnknown and two of its own make 40 bytes. IComponent and IEditController
// repeat these five, so initialize stays at byte 24 and terminate at byte 32 in those tables too.
TESSEL_VST3_INTERFACE(IPluginBase, 5);
TESSEL_VST3_SLOT(IPluginBaseVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IPluginBaseVtbl, addRef, 1);
TESSEL_VST3_SLOT(IPluginBaseVtbl, release, 2);
TESSEL_VST3_SLOT(IPluginBaseVtbl, initialize, 3);
TESSEL_VST3_SLOT(IPluginBaseVtbl, terminate, 4);

// IPluginFactory, continuing FUnknown: 7 slots.
struct IPluginFactoryVtbl {
  // FUnknown
  tresult (*queryInterface)(IPluginFactory* self, const char* iid, void** obj);
  uint32_t (*addRef)(IPluginFactory* self);
  uint32_t (*release)(IPluginFactory* self);
  // IPluginFactory
  tresult (*getFactoryInfo)(IPluginFactory* self, PFactoryInfo* info);
  // Returns the count itself and not a status, so there is no separate way to report an error.
  // Valid indexes for getClassInfo run from 0 to the count minus 1.
  int32_t (*countClasses)(IPluginFactory* self);
  tresult (*getClassInfo)(IPluginFactory* self, int32_t index, PClassInfo* info);
  // cid selects the class and iid the interface wanted on the new object. Both are const char*, so
  // swapping them compiles. void** carries no type either: the caller must read the result through
  // the table that belongs to the iid it passed, and release it when done.
  tresult (*createInstance)(IPluginFactory* self, const char* cid, const char* iid, void** obj);
};
struct IPluginFactory {
  const IPluginFactoryVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IPluginFactory, 7);
TESSEL_VST3_SLOT(IPluginFactoryVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IPluginFactoryVtbl, addRef, 1);
TESSEL_VST3_SLOT(IPluginFactoryVtbl, release, 2);
TESSEL_VST3_SLOT(IPluginFactoryVtbl, getFactoryInfo, 3);
TESSEL_VST3_SLOT(IPluginFactoryVtbl, countClasses, 4);
TESSEL_VST3_SLOT(IPluginFactoryVtbl, getClassInfo, 5);
TESSEL_VST3_SLOT(IPluginFactoryVtbl, createInstance, 6);

// IPluginFactory2, continuing IPluginFactory: 8 slots.
struct IPluginFactory2Vtbl {
  // FUnknown
  tresult (*queryInterface)(IPluginFactory2* self, const char* iid, void** obj);
  uint32_t (*addRef)(IPluginFactory2* self);
  uint32_t (*release)(IPluginFactory2* self);
  // IPluginFactory
  tresult (*getFactoryInfo)(IPluginFactory2* self, PFactoryInfo* info);
  int32_t (*countClasses)(IPluginFactory2* self);
  tresult (*getClassInfo)(IPluginFactory2* self, int32_t index, PClassInfo* info);
  tresult (*createInstance)(IPluginFactory2* self, const char* cid, const char* iid, void** obj);
  // IPluginFactory2
  tresult (*getClassInfo2)(IPluginFactory2* self, int32_t index, PClassInfo2* info);
};
// Can serve callers that know just IPluginFactory, because slots 0 to 6 agree in position and
// arguments and getClassInfo2 is appended behind them. Inserting it any earlier would send those
// callers to the wrong function.
struct IPluginFactory2 {
  const IPluginFactory2Vtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IPluginFactory2, 8);
TESSEL_VST3_SLOT(IPluginFactory2Vtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IPluginFactory2Vtbl, addRef, 1);
TESSEL_VST3_SLOT(IPluginFactory2Vtbl, release, 2);
TESSEL_VST3_SLOT(IPluginFactory2Vtbl, getFactoryInfo, 3);
TESSEL_VST3_SLOT(IPluginFactory2Vtbl, countClasses, 4);
TESSEL_VST3_SLOT(IPluginFactory2Vtbl, getClassInfo, 5);
TESSEL_VST3_SLOT(IPluginFactory2Vtbl, createInstance, 6);
TESSEL_VST3_SLOT(IPluginFactory2Vtbl, getClassInfo2, 7);

// IPluginFactory3, continuing IPluginFactory2: 10 slots.
struct IPluginFactory3Vtbl {
  // FUnknown
  tresult (*queryInterface)(IPluginFactory3* self, const char* iid, void** obj);
  uint32_t (*addRef)(IPluginFactory3* self);
  uint32_t (*release)(IPluginFactory3* self);
  // IPluginFactory
  tresult (*getFactoryInfo)(IPluginFactory3* self, PFactoryInfo* info);
  int32_t (*countClasses)(IPluginFactory3* self);
  tresult (*getClassInfo)(IPluginFactory3* self, int32_t index, PClassInfo* info);
  // Still at index 6, byte 48, as in the two shorter factory tables. The newer slots follow it, so
  // one ten-slot table can answer for the three factory identifiers.
  tresult (*createInstance)(IPluginFactory3* self, const char* cid, const char* iid, void** obj);
  // IPluginFactory2
  tresult (*getClassInfo2)(IPluginFactory3* self, int32_t index, PClassInfo2* info);
  // IPluginFactory3
  tresult (*getClassInfoUnicode)(IPluginFactory3* self, int32_t index, PClassInfoW* info);
  // Gives the factory itself access to the host, whereas initialize gives it to a single object. A
  // factory that keeps context past the call needs its own reference through addRef.
  tresult (*setHostContext)(IPluginFactory3* self, FUnknown* context);
};
struct IPluginFactory3 {
  const IPluginFactory3Vtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IPluginFactory3, 10);
TESSEL_VST3_SLOT(IPluginFactory3Vtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IPluginFactory3Vtbl, addRef, 1);
TESSEL_VST3_SLOT(IPluginFactory3Vtbl, release, 2);
TESSEL_VST3_SLOT(IPluginFactory3Vtbl, getFactoryInfo, 3);
TESSEL_VST3_SLOT(IPluginFactory3Vtbl, countClasses, 4);
TESSEL_VST3_SLOT(IPluginFactory3Vtbl, getClassInfo, 5);
TESSEL_VST3_SLOT(IPluginFactory3Vtbl, createInstance, 6);
TESSEL_VST3_SLOT(IPluginFactory3Vtbl, getClassInfo2, 7);
TESSEL_VST3_SLOT(IPluginFactory3Vtbl, getClassInfoUnicode, 8);
TESSEL_VST3_SLOT(IPluginFactory3Vtbl, setHostContext, 9);

// IComponent, continuing IPluginBase: 14 slots.
struct IComponentVtbl {
  // FUnknown
  tresult (*queryInterface)(IComponent* self, const char* iid, void** obj);
  uint32_t (*addRef)(IComponent* self);
  uint32_t (*release)(IComponent* self);
  // IPluginBase
  tresult (*initialize)(IComponent* self, FUnknown* context);
  tresult (*terminate)(IComponent* self);
  // IComponent
  tresult (*getControllerClassId)(IComponent* self, char* classId);
  tresult (*setIoMode)(IComponent* self, IoMode mode);
  // A bus is addressed by media type, direction and index together, and the count is per type and
  // direction. Index 0 can therefore name an audio input, an audio output, an event input and an
  // event output at the same time.
  int32_t (*getBusCount)(IComponent* self, MediaType type, BusDirection dir);
  tresult (*getBusInfo)(IComponent* self, MediaType type, BusDirection dir, int32_t index,
                        BusInfo* bus);
  // Both structures belong to the caller: inInfo holds the question and outInfo receives the
  // answer. They have the same type, so their order is what tells them apart.
  tresult (*getRoutingInfo)(IComponent* self, RoutingInfo* inInfo, RoutingInfo* outInfo);
  tresult (*activateBus)(IComponent* self, MediaType type, BusDirection dir, int32_t index,
                         TBool state);
  // Encloses the period in which IAudioProcessor may be asked to process. Buffer allocation
  // belongs here, since process runs under real-time limits.
  tresult (*setActive)(IComponent* self, TBool state);
  // Reads what getState wrote, so the two must agree on the byte format. Hosts pass the same bytes
  // to IEditController::setComponentState, so a format change affects that reader as well.
  tresult (*setState)(IComponent* self, IBStream* state);
  tresult (*getState)(IComponent* self, IBStream* state);
};
struct IComponent {
  const IComponentVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IComponent, 14);
TESSEL_VST3_SLOT(IComponentVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IComponentVtbl, addRef, 1);
TESSEL_VST3_SLOT(IComponentVtbl, release, 2);
TESSEL_VST3_SLOT(IComponentVtbl, initialize, 3);
TESSEL_VST3_SLOT(IComponentVtbl, terminate, 4);
TESSEL_VST3_SLOT(IComponentVtbl, getControllerClassId, 5);
TESSEL_VST3_SLOT(IComponentVtbl, setIoMode, 6);
TESSEL_VST3_SLOT(IComponentVtbl, getBusCount, 7);
TESSEL_VST3_SLOT(IComponentVtbl, getBusInfo, 8);
TESSEL_VST3_SLOT(IComponentVtbl, getRoutingInfo, 9);
TESSEL_VST3_SLOT(IComponentVtbl, activateBus, 10);
TESSEL_VST3_SLOT(IComponentVtbl, setActive, 11);
TESSEL_VST3_SLOT(IComponentVtbl, setState, 12);
TESSEL_VST3_SLOT(IComponentVtbl, getState, 13);

// IAudioProcessor, continuing FUnknown: 11 slots.
struct IAudioProcessorVtbl {
  // FUnknown
  tresult (*queryInterface)(IAudioProcessor* self, const char* iid, void** obj);
  uint32_t (*addRef)(IAudioProcessor* self);
  uint32_t (*release)(IAudioProcessor* self);
  // IAudioProcessor
  tresult (*setBusArrangements)(IAudioProcessor* self, SpeakerArrangement* inputs, int32_t numIns,
                                SpeakerArrangement* outputs, int32_t numOuts);
  // Reports one bus, while setBusArrangements proposes the whole set as two arrays of numIns and
  // numOuts entries. With a count of 0 the matching array must not be read.
  tresult (*getBusArrangement)(IAudioProcessor* self, BusDirection dir, int32_t index,
                               SpeakerArrangement* arr);
  // Answers yes or no through tresult. In VST 3 on Linux kResultTrue is 0 and kResultFalse is 1,
  // so compare with the named constant; used directly as a C++ condition, the answer would come
  // out reversed.
  tresult (*canProcessSampleSize)(IAudioProcessor* self, int32_t symbolicSampleSize);
  // Hosts use this number for delay compensation, so a later change has to be announced through
  // IComponentHandler::restartComponent with kLatencyChanged.
  uint32_t (*getLatencySamples)(IAudioProcessor* self);
  // Delivers the sample rate, the sample size and the largest block length before activation, so
  // buffers can be sized in setActive and process need not allocate.
  tresult (*setupProcessing)(IAudioProcessor* self, ProcessSetup* setup);
  tresult (*setProcessing)(IAudioProcessor* self, TBool state);
  // Handles one block on the real-time audio thread. Parameter changes and events come packed in
  // data, through IParameterChanges and IEventList, and not as separate calls. A block of 0
  // samples is legal and serves to pass parameter changes, so do not divide by the sample count
  // unchecked.
  tresult (*process)(IAudioProcessor* self, ProcessData* data);
  // The largest uint32_t value stands for an endless tail in VST 3. Adding to the result without a
  // check can wrap: 4294967295 plus 1 gives 0.
  uint32_t (*getTailSamples)(IAudioProcessor* self);
};
struct IAudioProcessor {
  const IAudioProcessorVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IAudioProcessor, 11);
TESSEL_VST3_SLOT(IAudioProcessorVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IAudioProcessorVtbl, addRef, 1);
TESSEL_VST3_SLOT(IAudioProcessorVtbl, release, 2);
TESSEL_VST3_SLOT(IAudioProcessorVtbl, setBusArrangements, 3);
TESSEL_VST3_SLOT(IAudioProcessorVtbl, getBusArrangement, 4);
TESSEL_VST3_SLOT(IAudioProcessorVtbl, canProcessSampleSize, 5);
TESSEL_VST3_SLOT(IAudioProcessorVtbl, getLatencySamples, 6);
TESSEL_VST3_SLOT(IAudioProcessorVtbl, setupProcessing, 7);
TESSEL_VST3_SLOT(IAudioProcessorVtbl, setProcessing, 8);
TESSEL_VST3_SLOT(IAudioProcessorVtbl, process, 9);
TESSEL_VST3_SLOT(IAudioProcessorVtbl, getTailSamples, 10);

// IEditController, continuing IPluginBase: 18 slots.
struct IEditControllerVtbl {
  // FUnknown
  tresult (*queryInterface)(IEditController* self, const char* iid, void** obj);
  uint32_t (*addRef)(IEditController* self);
  uint32_t (*release)(IEditController* self);
  // IPluginBase
  tresult (*initialize)(IEditController* self, FUnknown* context);
  tresult (*terminate)(IEditController* self);
  // IEditController
  tresult (*setComponentState)(IEditController* self, IBStream* state);
  // Concerns the controller's own state, apart from the processor data given to setComponentState.
  // The three state calls share one signature, so the compiler accepts one in place of another.
  tresult (*setState)(IEditController* self, IBStream* state);
  tresult (*getState)(IEditController* self, IBStream* state);
  int32_t (*getParameterCount)(IEditController* self);
  // Takes a position from 0 to getParameterCount minus 1, whereas the calls below take the ParamID
  // found in the returned info. Both are integers and convert silently: the parameter at position
  // 2 may have id 1000, and passing 2 on would address another parameter or none.
  tresult (*getParameterInfo)(IEditController* self, int32_t paramIndex, ParameterInfo* info);
  // string is a buffer of the caller, a String128 at the C++ level that has decayed to a pointer.
  // Its length is not passed, so the text has to fit into 127 units plus the terminator.
  tresult (*getParamStringByValue)(IEditController* self, ParamID id, ParamValue valueNormalized,
                                   TChar* string);
  tresult (*getParamValueByString)(IEditController* self, ParamID id, TChar* string,
                                   ParamValue* valueNormalized);
  // Normalized values run from 0 to 1. For a linear range of 20 to 220, 0.25 becomes 70, and
  // plainParamToNormalized turns 70 back into 0.25. The result is the value itself, so an unknown
  // id cannot be reported as an error.
  ParamValue (*normalizedParamToPlain)(IEditController* self, ParamID id,
                                       ParamValue valueNormalized);
  ParamValue (*plainParamToNormalized)(IEditController* self, ParamID id, ParamValue plainValue);
  ParamValue (*getParamNormalized)(IEditController* self, ParamID id);
  // Updates the controller's copy, for instance while the host plays automation. User edits travel
  // the other way, through IComponentHandler; answering this call with performEdit would feed the
  // change back to the host.
  tresult (*setParamNormalized)(IEditController* self, ParamID id, ParamValue value);
  // Supplies the object behind beginEdit, performEdit and endEdit. When storing it, take a
  // reference on the new handler before releasing the old one, as both may be the same object. The
  // handler can be null.
  tresult (*setComponentHandler)(IEditController* self, IComponentHandler* handler);
  // Returns the view directly, with a reference for the caller, or null when there is no view of
  // that name.
  IPlugView* (*createView)(IEditController* self, const char* name);
};
struct IEditController {
  const IEditControllerVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IEditController, 18);
TESSEL_VST3_SLOT(IEditControllerVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IEditControllerVtbl, addRef, 1);
TESSEL_VST3_SLOT(IEditControllerVtbl, release, 2);
TESSEL_VST3_SLOT(IEditControllerVtbl, initialize, 3);
TESSEL_VST3_SLOT(IEditControllerVtbl, terminate, 4);
TESSEL_VST3_SLOT(IEditControllerVtbl, setComponentState, 5);
TESSEL_VST3_SLOT(IEditControllerVtbl, setState, 6);
TESSEL_VST3_SLOT(IEditControllerVtbl, getState, 7);
TESSEL_VST3_SLOT(IEditControllerVtbl, getParameterCount, 8);
TESSEL_VST3_SLOT(IEditControllerVtbl, getParameterInfo, 9);
TESSEL_VST3_SLOT(IEditControllerVtbl, getParamStringByValue, 10);
TESSEL_VST3_SLOT(IEditControllerVtbl, getParamValueByString, 11);
TESSEL_VST3_SLOT(IEditControllerVtbl, normalizedParamToPlain, 12);
TESSEL_VST3_SLOT(IEditControllerVtbl, plainParamToNormalized, 13);
TESSEL_VST3_SLOT(IEditControllerVtbl, getParamNormalized, 14);
TESSEL_VST3_SLOT(IEditControllerVtbl, setParamNormalized, 15);
TESSEL_VST3_SLOT(IEditControllerVtbl, setComponentHandler, 16);
TESSEL_VST3_SLOT(IEditControllerVtbl, createView, 17);

// IEditController2, continuing FUnknown: 6 slots.
struct IEditController2Vtbl {
  // FUnknown
  tresult (*queryInterface)(IEditController2* self, const char* iid, void** obj);
  uint32_t (*addRef)(IEditController2* self);
  uint32_t (*release)(IEditController2* self);
  // IEditController2
  tresult (*setKnobMode)(IEditController2* self, KnobMode mode);
  // With a nonzero onlyCheck the call just asks whether help exists and must open nothing.
  // openAboutBox follows the same pattern.
  tresult (*openHelp)(IEditController2* self, TBool onlyCheck);
  tresult (*openAboutBox)(IEditController2* self, TBool onlyCheck);
};
// Continues FUnknown and not IEditController, so it has to be obtained through queryInterface. A
// cast from IEditController* would find initialize in slot 3, where this table has setKnobMode,
// and call it with a mode number in place of the context pointer.
struct IEditController2 {
  const IEditController2Vtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IEditController2, 6);
TESSEL_VST3_SLOT(IEditController2Vtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IEditController2Vtbl, addRef, 1);
TESSEL_VST3_SLOT(IEditController2Vtbl, release, 2);
TESSEL_VST3_SLOT(IEditController2Vtbl, setKnobMode, 3);
TESSEL_VST3_SLOT(IEditController2Vtbl, openHelp, 4);
TESSEL_VST3_SLOT(IEditController2Vtbl, openAboutBox, 5);

// IMidiMapping, continuing FUnknown: 4 slots.
struct IMidiMappingVtbl {
  // FUnknown
  tresult (*queryInterface)(IMidiMapping* self, const char* iid, void** obj);
  uint32_t (*addRef)(IMidiMapping* self);
  uint32_t (*release)(IMidiMapping* self);
  // IMidiMapping
  tresult (*getMidiControllerAssignment)(IMidiMapping* self, int32_t busIndex, int16_t channel,
                                         CtrlNumber midiControllerNumber, ParamID* id);
};
// The result says whether an assignment exists and id carries the parameter. 0 is a valid ParamID,
// so it cannot serve as a mark for "not found"; read id after a successful result.
struct IMidiMapping {
  const IMidiMappingVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IMidiMapping, 4);
TESSEL_VST3_SLOT(IMidiMappingVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IMidiMappingVtbl, addRef, 1);
TESSEL_VST3_SLOT(IMidiMappingVtbl, release, 2);
TESSEL_VST3_SLOT(IMidiMappingVtbl, getMidiControllerAssignment, 3);

// IUnitInfo, continuing FUnknown: 15 slots.
struct IUnitInfoVtbl {
  // FUnknown
  tresult (*queryInterface)(IUnitInfo* self, const char* iid, void** obj);
  uint32_t (*addRef)(IUnitInfo* self);
  uint32_t (*release)(IUnitInfo* self);
  // IUnitInfo
  int32_t (*getUnitCount)(IUnitInfo* self);
  tresult (*getUnitInfo)(IUnitInfo* self, int32_t unitIndex, UnitInfo* info);
  int32_t (*getProgramListCount)(IUnitInfo* self);
  // listIndex enumerates the lists, while the program calls below expect the ProgramListID stored
  // in the returned info.
  tresult (*getProgramListInfo)(IUnitInfo* self, int32_t listIndex, ProgramListInfo* info);
  tresult (*getProgramName)(IUnitInfo* self, ProgramListID listId, int32_t programIndex,
                            TChar* name);
  tresult (*getProgramInfo)(IUnitInfo* self, ProgramListID listId, int32_t programIndex,
                            const char* attributeId, TChar* attributeValue);
  tresult (*hasProgramPitchNames)(IUnitInfo* self, ProgramListID listId, int32_t programIndex);
  tresult (*getProgramPitchName)(IUnitInfo* self, ProgramListID listId, int32_t programIndex,
                                 int16_t midiPitch, TChar* name);
  UnitID (*getSelectedUnit)(IUnitInfo* self);
  tresult (*selectUnit)(IUnitInfo* self, UnitID unitId);
  tresult (*getUnitByBus)(IUnitInfo* self, MediaType type, BusDirection dir, int32_t busIndex,
                          int32_t channel, UnitID* unitId);
  // listOrUnitId is a plain int32_t because it can hold either kind of id. programIndex decides
  // which: from 0 up it is a program of that list, below 0 the data belongs to a unit.
  tresult (*setUnitProgramData)(IUnitInfo* self, int32_t listOrUnitId, int32_t programIndex,
                                IBStream* data);
};
struct IUnitInfo {
  const IUnitInfoVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IUnitInfo, 15);
TESSEL_VST3_SLOT(IUnitInfoVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IUnitInfoVtbl, addRef, 1);
TESSEL_VST3_SLOT(IUnitInfoVtbl, release, 2);
TESSEL_VST3_SLOT(IUnitInfoVtbl, getUnitCount, 3);
TESSEL_VST3_SLOT(IUnitInfoVtbl, getUnitInfo, 4);
TESSEL_VST3_SLOT(IUnitInfoVtbl, getProgramListCount, 5);
TESSEL_VST3_SLOT(IUnitInfoVtbl, getProgramListInfo, 6);
TESSEL_VST3_SLOT(IUnitInfoVtbl, getProgramName, 7);
TESSEL_VST3_SLOT(IUnitInfoVtbl, getProgramInfo, 8);
TESSEL_VST3_SLOT(IUnitInfoVtbl, hasProgramPitchNames, 9);
TESSEL_VST3_SLOT(IUnitInfoVtbl, getProgramPitchName, 10);
TESSEL_VST3_SLOT(IUnitInfoVtbl, getSelectedUnit, 11);
TESSEL_VST3_SLOT(IUnitInfoVtbl, selectUnit, 12);
TESSEL_VST3_SLOT(IUnitInfoVtbl, getUnitByBus, 13);
TESSEL_VST3_SLOT(IUnitInfoVtbl, setUnitProgramData, 14);

// IUnitData, continuing FUnknown: 6 slots.
struct IUnitDataVtbl {
  // FUnknown
  tresult (*queryInterface)(IUnitData* self, const char* iid, void** obj);
  uint32_t (*addRef)(IUnitData* self);
  uint32_t (*release)(IUnitData* self);
  // IUnitData
  tresult (*unitDataSupported)(IUnitData* self, UnitID unitID);
  // Writes into data, while setUnitData reads from it. The two signatures are identical, so the
  // slot alone gives the direction.
  tresult (*getUnitData)(IUnitData* self, UnitID unitId, IBStream* data);
  tresult (*setUnitData)(IUnitData* self, UnitID unitId, IBStream* data);
};
struct IUnitData {
  const IUnitDataVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IUnitData, 6);
TESSEL_VST3_SLOT(IUnitDataVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IUnitDataVtbl, addRef, 1);
TESSEL_VST3_SLOT(IUnitDataVtbl, release, 2);
TESSEL_VST3_SLOT(IUnitDataVtbl, unitDataSupported, 3);
TESSEL_VST3_SLOT(IUnitDataVtbl, getUnitData, 4);
TESSEL_VST3_SLOT(IUnitDataVtbl, setUnitData, 5);

// IProgramListData, continuing FUnknown: 6 slots.
struct IProgramListDataVtbl {
  // FUnknown
  tresult (*queryInterface)(IProgramListData* self, const char* iid, void** obj);
  uint32_t (*addRef)(IProgramListData* self);
  uint32_t (*release)(IProgramListData* self);
  // IProgramListData
  tresult (*programDataSupported)(IProgramListData* self, ProgramListID listId);
  tresult (*getProgramData)(IProgramListData* self, ProgramListID listId, int32_t programIndex,
                            IBStream* data);
  tresult (*setProgramData)(IProgramListData* self, ProgramListID listId, int32_t programIndex,
                            IBStream* data);
};
// Has six slots, 48 bytes, just like IUnitData, so the size check cannot tell the two apart. The
// iid given to queryInterface decides which table a pointer leads to.
struct IProgramListData {
  const IProgramListDataVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IProgramListData, 6);
TESSEL_VST3_SLOT(IProgramListDataVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IProgramListDataVtbl, addRef, 1);
TESSEL_VST3_SLOT(IProgramListDataVtbl, release, 2);
TESSEL_VST3_SLOT(IProgramListDataVtbl, programDataSupported, 3);
TESSEL_VST3_SLOT(IProgramListDataVtbl, getProgramData, 4);
TESSEL_VST3_SLOT(IProgramListDataVtbl, setProgramData, 5);

// IConnectionPoint, continuing FUnknown: 6 slots.
struct IConnectionPointVtbl {
  // FUnknown
  tresult (*queryInterface)(IConnectionPoint* self, const char* iid, void** obj);
  uint32_t (*addRef)(IConnectionPoint* self);
  uint32_t (*release)(IConnectionPoint* self);
  // IConnectionPoint
  tresult (*connect)(IConnectionPoint* self, IConnectionPoint* other);
  // other is the peer given to connect earlier. A link is one-way, so a host that joins a
  // component and a controller calls connect on both and later disconnect on both.
  tresult (*disconnect)(IConnectionPoint* self, IConnectionPoint* other);
  // The receiver borrows message for the length of the call and needs addRef to keep it longer.
  tresult (*notify)(IConnectionPoint* self, IMessage* message);
};
struct IConnectionPoint {
  const IConnectionPointVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IConnectionPoint, 6);
TESSEL_VST3_SLOT(IConnectionPointVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IConnectionPointVtbl, addRef, 1);
TESSEL_VST3_SLOT(IConnectionPointVtbl, release, 2);
TESSEL_VST3_SLOT(IConnectionPointVtbl, connect, 3);
TESSEL_VST3_SLOT(IConnectionPointVtbl, disconnect, 4);
TESSEL_VST3_SLOT(IConnectionPointVtbl, notify, 5);

// IMessage, continuing FUnknown: 6 slots.
struct IMessageVtbl {
  // FUnknown
  tresult (*queryInterface)(IMessage* self, const char* iid, void** obj);
  uint32_t (*addRef)(IMessage* self);
  uint32_t (*release)(IMessage* self);
  // IMessage
  const char* (*getMessageID)(IMessage* self);
  // id is null-terminated text here, unlike the 16 raw bytes given to queryInterface, though both
  // are typed const char*.
  void (*setMessageID)(IMessage* self, const char* id);
  // The payload lives in this list: the sender fills it with the set calls of IAttributeList, and
  // the receiver reads it with the get calls under the same attribute ids.
  IAttributeList* (*getAttributes)(IMessage* self);
};
struct IMessage {
  const IMessageVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IMessage, 6);
TESSEL_VST3_SLOT(IMessageVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IMessageVtbl, addRef, 1);
TESSEL_VST3_SLOT(IMessageVtbl, release, 2);
TESSEL_VST3_SLOT(IMessageVtbl, getMessageID, 3);
TESSEL_VST3_SLOT(IMessageVtbl, setMessageID, 4);
TESSEL_VST3_SLOT(IMessageVtbl, getAttributes, 5);

// IPlugView, continuing FUnknown: 15 slots.
struct IPlugViewVtbl {
  // FUnknown
  tresult (*queryInterface)(IPlugView* self, const char* iid, void** obj);
  uint32_t (*addRef)(IPlugView* self);
  uint32_t (*release)(IPlugView* self);
  // IPlugView
  tresult (*isPlatformTypeSupported)(IPlugView* self, const char* type);
  // parent is a native window handle carried in a void*. With the X11 embedding type on Linux it
  // holds the window id number itself, so convert it back to an integer and do not dereference it.
  // type is compared as text.
  tresult (*attached)(IPlugView* self, void* parent, const char* type);
  // Undoes attached. Child windows, timers and descriptors tied to the parent have to go here,
  // because the host may destroy the parent window once this returns.
  tresult (*removed)(IPlugView* self);
  tresult (*onWheel)(IPlugView* self, float distance);
  // The result tells the host whether the view used the key. Claiming keys the view does not
  // handle would keep them from the host's own shortcuts.
  tresult (*onKeyDown)(IPlugView* self, char16 key, int16_t keyCode, int16_t modifiers);
  tresult (*onKeyUp)(IPlugView* self, char16 key, int16_t keyCode, int16_t modifiers);
  // The view fills size, whereas onSize brings a rectangle decided by the host. ViewRect stores
  // edges, so a view from left 10 to right 410 is 400 wide.
  tresult (*getSize)(IPlugView* self, ViewRect* size);
  tresult (*onSize)(IPlugView* self, ViewRect* newSize);
  tresult (*onFocus)(IPlugView* self, TBool state);
  // Gives the view the host object for resizeView; on Linux, IRunLoop is queried from it too. The
  // frame can be null when it goes away, so a stored pointer has to be replaced then.
  tresult (*setFrame)(IPlugView* self, IPlugFrame* frame);
  tresult (*canResize)(IPlugView* self);
  // rect is read and written: the host proposes a size and the view changes it in place to one it
  // can show. For a view fixed at 2:1, 500 by 300 could come back as 500 by 250.
  tresult (*checkSizeConstraint)(IPlugView* self, ViewRect* rect);
};
struct IPlugView {
  const IPlugViewVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IPlugView, 15);
TESSEL_VST3_SLOT(IPlugViewVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IPlugViewVtbl, addRef, 1);
TESSEL_VST3_SLOT(IPlugViewVtbl, release, 2);
TESSEL_VST3_SLOT(IPlugViewVtbl, isPlatformTypeSupported, 3);
TESSEL_VST3_SLOT(IPlugViewVtbl, attached, 4);
TESSEL_VST3_SLOT(IPlugViewVtbl, removed, 5);
TESSEL_VST3_SLOT(IPlugViewVtbl, onWheel, 6);
TESSEL_VST3_SLOT(IPlugViewVtbl, onKeyDown, 7);
TESSEL_VST3_SLOT(IPlugViewVtbl, onKeyUp, 8);
TESSEL_VST3_SLOT(IPlugViewVtbl, getSize, 9);
TESSEL_VST3_SLOT(IPlugViewVtbl, onSize, 10);
TESSEL_VST3_SLOT(IPlugViewVtbl, onFocus, 11);
TESSEL_VST3_SLOT(IPlugViewVtbl, setFrame, 12);
TESSEL_VST3_SLOT(IPlugViewVtbl, canResize, 13);
TESSEL_VST3_SLOT(IPlugViewVtbl, checkSizeConstraint, 14);

// IPlugViewContentScaleSupport, continuing FUnknown: 4 slots.
struct IPlugViewContentScaleSupportVtbl {
  // FUnknown
  tresult (*queryInterface)(IPlugViewContentScaleSupport* self, const char* iid, void** obj);
  uint32_t (*addRef)(IPlugViewContentScaleSupport* self);
  uint32_t (*release)(IPlugViewContentScaleSupport* self);
  // IPlugViewContentScaleSupport
  tresult (*setContentScaleFactor)(IPlugViewContentScaleSupport* self, ScaleFactor factor);
};
// Slot 3 takes a floating-point factor here and a text pointer in IPlugView. On x86-64 the two
// travel in different registers, so a call through the wrong table would leave the callee reading
// an unset pointer. A factor of 1.5 makes a view 400 units wide take 600 pixels.
struct IPlugViewContentScaleSupport {
  const IPlugViewContentScaleSupportVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IPlugViewContentScaleSupport, 4);
TESSEL_VST3_SLOT(IPlugViewContentScaleSupportVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IPlugViewContentScaleSupportVtbl, addRef, 1);
TESSEL_VST3_SLOT(IPlugViewContentScaleSupportVtbl, release, 2);
TESSEL_VST3_SLOT(IPlugViewContentScaleSupportVtbl, setContentScaleFactor, 3);

// IPlugFrame, continuing FUnknown: 4 slots.
struct IPlugFrameVtbl {
  // FUnknown
  tresult (*queryInterface)(IPlugFrame* self, const char* iid, void** obj);
  uint32_t (*addRef)(IPlugFrame* self);
  uint32_t (*release)(IPlugFrame* self);
  // IPlugFrame
  tresult (*resizeView)(IPlugFrame* self, IPlugView* view, ViewRect* newSize);
};
// Carries a request from the plug-in to the host. A host that agrees calls IPlugView::onSize,
// possibly before resizeView returns, so the view has to cope with onSize nested inside its own
// call.
struct IPlugFrame {
  const IPlugFrameVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IPlugFrame, 4);
TESSEL_VST3_SLOT(IPlugFrameVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IPlugFrameVtbl, addRef, 1);
TESSEL_VST3_SLOT(IPlugFrameVtbl, release, 2);
TESSEL_VST3_SLOT(IPlugFrameVtbl, resizeView, 3);

// IRunLoop, continuing FUnknown: 7 slots.
struct IRunLoopVtbl {
  // FUnknown
  tresult (*queryInterface)(IRunLoop* self, const char* iid, void** obj);
  uint32_t (*addRef)(IRunLoop* self);
  uint32_t (*release)(IRunLoop* self);
  // IRunLoop
  tresult (*registerEventHandler)(IRunLoop* self, IEventHandler* handler, FileDescriptor fd);
  // Takes no descriptor, so the handler object is the key under which the registration is found.
  tresult (*unregisterEventHandler)(IRunLoop* self, IEventHandler* handler);
  // Counts whole milliseconds, whereas tessel::uitimer::Start takes nanoseconds. Integer
  // conversion turns 16,666,667 ns into 16, and anything under 1,000,000 ns into 0.
  tresult (*registerTimer)(IRunLoop* self, ITimerHandler* handler, TimerInterval milliseconds);
  // Has to run before the handler is destroyed, or the loop would call through a dangling lpVtbl.
  // As the handler is the only key, a handler shared by two timers cannot say which one to stop.
  tresult (*unregisterTimer)(IRunLoop* self, ITimerHandler* handler);
};
struct IRunLoop {
  const IRunLoopVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IRunLoop, 7);
TESSEL_VST3_SLOT(IRunLoopVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IRunLoopVtbl, addRef, 1);
TESSEL_VST3_SLOT(IRunLoopVtbl, release, 2);
TESSEL_VST3_SLOT(IRunLoopVtbl, registerEventHandler, 3);
TESSEL_VST3_SLOT(IRunLoopVtbl, unregisterEventHandler, 4);
TESSEL_VST3_SLOT(IRunLoopVtbl, registerTimer, 5);
TESSEL_VST3_SLOT(IRunLoopVtbl, unregisterTimer, 6);

// ITimerHandler, continuing FUnknown: 4 slots.
struct ITimerHandlerVtbl {
  // FUnknown
  tresult (*queryInterface)(ITimerHandler* self, const char* iid, void** obj);
  uint32_t (*addRef)(ITimerHandler* self);
  uint32_t (*release)(ITimerHandler* self);
  // ITimerHandler
  void (*onTimer)(ITimerHandler* self);
};
// Supplied by the plug-in and called by the host's loop. onTimer receives nothing but self, so
// whatever a tick needs must be reachable from the object. It returns nothing either; stopping
// takes unregisterTimer.
struct ITimerHandler {
  const ITimerHandlerVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(ITimerHandler, 4);
TESSEL_VST3_SLOT(ITimerHandlerVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(ITimerHandlerVtbl, addRef, 1);
TESSEL_VST3_SLOT(ITimerHandlerVtbl, release, 2);
TESSEL_VST3_SLOT(ITimerHandlerVtbl, onTimer, 3);

// IEventHandler, continuing FUnknown: 4 slots.
struct IEventHandlerVtbl {
  // FUnknown
  tresult (*queryInterface)(IEventHandler* self, const char* iid, void** obj);
  uint32_t (*addRef)(IEventHandler* self);
  uint32_t (*release)(IEventHandler* self);
  // IEventHandler
  void (*onFDIsSet)(IEventHandler* self, FileDescriptor fd);
};
// Unlike onTimer, onFDIsSet is told its source, so one handler can serve several descriptors.
// Being called does not consume the input: the handler has to read what is pending.
struct IEventHandler {
  const IEventHandlerVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IEventHandler, 4);
TESSEL_VST3_SLOT(IEventHandlerVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IEventHandlerVtbl, addRef, 1);
TESSEL_VST3_SLOT(IEventHandlerVtbl, release, 2);
TESSEL_VST3_SLOT(IEventHandlerVtbl, onFDIsSet, 3);

// IComponentHandler, continuing FUnknown: 7 slots.
struct IComponentHandlerVtbl {
  // FUnknown
  tresult (*queryInterface)(IComponentHandler* self, const char* iid, void** obj);
  uint32_t (*addRef)(IComponentHandler* self);
  uint32_t (*release)(IComponentHandler* self);
  // IComponentHandler
  tresult (*beginEdit)(IComponentHandler* self, ParamID id);
  // One step of a gesture opened by beginEdit and closed by endEdit with the same id. A drag from
  // 0.2 to 0.4 is one beginEdit, a series of performEdit calls and one endEdit. The value is
  // normalized, so a plain one goes through plainParamToNormalized first.
  tresult (*performEdit)(IComponentHandler* self, ParamID id, ParamValue valueNormalized);
  tresult (*endEdit)(IComponentHandler* self, ParamID id);
  // flags is a bit mask, so several changes can be joined with | in one call. The host may call
  // back into the plug-in before this returns, so hold no lock that those calls need.
  tresult (*restartComponent)(IComponentHandler* self, int32_t flags);
};
struct IComponentHandler {
  const IComponentHandlerVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IComponentHandler, 7);
TESSEL_VST3_SLOT(IComponentHandlerVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IComponentHandlerVtbl, addRef, 1);
TESSEL_VST3_SLOT(IComponentHandlerVtbl, release, 2);
TESSEL_VST3_SLOT(IComponentHandlerVtbl, beginEdit, 3);
TESSEL_VST3_SLOT(IComponentHandlerVtbl, performEdit, 4);
TESSEL_VST3_SLOT(IComponentHandlerVtbl, endEdit, 5);
TESSEL_VST3_SLOT(IComponentHandlerVtbl, restartComponent, 6);

// IComponentHandler2, continuing FUnknown: 7 slots.
struct IComponentHandler2Vtbl {
  // FUnknown
  tresult (*queryInterface)(IComponentHandler2* self, const char* iid, void** obj);
  uint32_t (*addRef)(IComponentHandler2* self);
  uint32_t (*release)(IComponentHandler2* self);
  // IComponentHandler2
  tresult (*setDirty)(IComponentHandler2* self, TBool state);
  tresult (*requestOpenEditor)(IComponentHandler2* self, const char* name);
  // Opens a group that finishGroupEdit closes. The edits between them, for several ids, still go
  // through IComponentHandler.
  tresult (*startGroupEdit)(IComponentHandler2* self);
  tresult (*finishGroupEdit)(IComponentHandler2* self);
};
// Does not continue IComponentHandler. Both tables have seven slots, but slot 3 is setDirty here
// and beginEdit there, so this one is reached through queryInterface, which fails on a host that
// lacks it.
struct IComponentHandler2 {
  const IComponentHandler2Vtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IComponentHandler2, 7);
TESSEL_VST3_SLOT(IComponentHandler2Vtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IComponentHandler2Vtbl, addRef, 1);
TESSEL_VST3_SLOT(IComponentHandler2Vtbl, release, 2);
TESSEL_VST3_SLOT(IComponentHandler2Vtbl, setDirty, 3);
TESSEL_VST3_SLOT(IComponentHandler2Vtbl, requestOpenEditor, 4);
TESSEL_VST3_SLOT(IComponentHandler2Vtbl, startGroupEdit, 5);
TESSEL_VST3_SLOT(IComponentHandler2Vtbl, finishGroupEdit, 6);

// IComponentHandlerBusActivation, continuing FUnknown: 4 slots.
struct IComponentHandlerBusActivationVtbl {
  // FUnknown
  tresult (*queryInterface)(IComponentHandlerBusActivation* self, const char* iid, void** obj);
  uint32_t (*addRef)(IComponentHandlerBusActivation* self);
  uint32_t (*release)(IComponentHandlerBusActivation* self);
  // IComponentHandlerBusActivation
  tresult (*requestBusActivation)(IComponentHandlerBusActivation* self, MediaType type,
                                  BusDirection dir, int32_t index, TBool state);
};
// Uses the same bus address and state as IComponent::activateBus, in the opposite direction: the
// plug-in asks, and a host that agrees makes the change.
struct IComponentHandlerBusActivation {
  const IComponentHandlerBusActivationVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IComponentHandlerBusActivation, 4);
TESSEL_VST3_SLOT(IComponentHandlerBusActivationVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IComponentHandlerBusActivationVtbl, addRef, 1);
TESSEL_VST3_SLOT(IComponentHandlerBusActivationVtbl, release, 2);
TESSEL_VST3_SLOT(IComponentHandlerBusActivationVtbl, requestBusActivation, 3);

// IEventList, continuing FUnknown: 6 slots.
struct IEventListVtbl {
  // FUnknown
  tresult (*queryInterface)(IEventList* self, const char* iid, void** obj);
  uint32_t (*addRef)(IEventList* self);
  uint32_t (*release)(IEventList* self);
  // IEventList
  int32_t (*getEventCount)(IEventList* self);
  // Fills an Event owned by the caller. Some event kinds hold pointers, such as the bytes of a
  // data event; that memory is not copied along, so copy whatever is needed after the current
  // process call.
  tresult (*getEvent)(IEventList* self, int32_t index, Event* e);
  tresult (*addEvent)(IEventList* self, Event* e);
};
struct IEventList {
  const IEventListVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IEventList, 6);
TESSEL_VST3_SLOT(IEventListVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IEventListVtbl, addRef, 1);
TESSEL_VST3_SLOT(IEventListVtbl, release, 2);
TESSEL_VST3_SLOT(IEventListVtbl, getEventCount, 3);
TESSEL_VST3_SLOT(IEventListVtbl, getEvent, 4);
TESSEL_VST3_SLOT(IEventListVtbl, addEvent, 5);

// IParameterChanges, continuing FUnknown: 6 slots.
struct IParameterChangesVtbl {
  // FUnknown
  tresult (*queryInterface)(IParameterChanges* self, const char* iid, void** obj);
  uint32_t (*addRef)(IParameterChanges* self);
  uint32_t (*release)(IParameterChanges* self);
  // IParameterChanges
  int32_t (*getParameterCount)(IParameterChanges* self);
  // index counts the parameters changed in this block, not those of the plug-in. With 500
  // parameters of which 2 changed, the valid indexes are 0 and 1, and getParameterId on the queue
  // tells which ones they are.
  IParamValueQueue* (*getParameterData)(IParameterChanges* self, int32_t index);
  // id is a pointer because C++ declares it as a const reference, so pass the address of a
  // variable. index receives the position of the queue. Check the returned pointer for null before
  // calling addPoint.
  IParamValueQueue* (*addParameterData)(IParameterChanges* self, const ParamID* id, int32_t* index);
};
struct IParameterChanges {
  const IParameterChangesVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IParameterChanges, 6);
TESSEL_VST3_SLOT(IParameterChangesVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IParameterChangesVtbl, addRef, 1);
TESSEL_VST3_SLOT(IParameterChangesVtbl, release, 2);
TESSEL_VST3_SLOT(IParameterChangesVtbl, getParameterCount, 3);
TESSEL_VST3_SLOT(IParameterChangesVtbl, getParameterData, 4);
TESSEL_VST3_SLOT(IParameterChangesVtbl, addParameterData, 5);

// IParamValueQueue, continuing FUnknown: 7 slots.
struct IParamValueQueueVtbl {
  // FUnknown
  tresult (*queryInterface)(IParamValueQueue* self, const char* iid, void** obj);
  uint32_t (*addRef)(IParamValueQueue* self);
  uint32_t (*release)(IParamValueQueue* self);
  // IParamValueQueue
  ParamID (*getParameterId)(IParamValueQueue* self);
  int32_t (*getPointCount)(IParamValueQueue* self);
  // Offsets count samples from the start of the block, so in a block of 512 they run from 0 to
  // 511. The point at getPointCount minus 1 holds the value that stays in force afterwards.
  tresult (*getPoint)(IParamValueQueue* self, int32_t index, int32_t* sampleOffset,
                      ParamValue* value);
  // index is an output, the position the new point received, and not a request to insert there.
  tresult (*addPoint)(IParamValueQueue* self, int32_t sampleOffset, ParamValue value,
                      int32_t* index);
};
struct IParamValueQueue {
  const IParamValueQueueVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IParamValueQueue, 7);
TESSEL_VST3_SLOT(IParamValueQueueVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IParamValueQueueVtbl, addRef, 1);
TESSEL_VST3_SLOT(IParamValueQueueVtbl, release, 2);
TESSEL_VST3_SLOT(IParamValueQueueVtbl, getParameterId, 3);
TESSEL_VST3_SLOT(IParamValueQueueVtbl, getPointCount, 4);
TESSEL_VST3_SLOT(IParamValueQueueVtbl, getPoint, 5);
TESSEL_VST3_SLOT(IParamValueQueueVtbl, addPoint, 6);

// IBStream, continuing FUnknown: 7 slots.
struct IBStreamVtbl {
  // FUnknown
  tresult (*queryInterface)(IBStream* self, const char* iid, void** obj);
  uint32_t (*addRef)(IBStream* self);
  uint32_t (*release)(IBStream* self);
  // IBStream
  tresult (*read)(IBStream* self, void* buffer, int32_t numBytes, int32_t* numBytesRead);
  // The int32_t count limits one call to 2,147,483,647 bytes, though seek and tell use 64-bit
  // positions. Fewer bytes may be written than asked, so compare the two numbers. buffer lacks
  // const although it is read from, so const data needs a cast.
  tresult (*write)(IBStream* self, void* buffer, int32_t numBytes, int32_t* numBytesWritten);
  // mode picks the origin for pos, which may be negative: in a stream of 100 bytes, -4 with
  // kIBSeekEnd leads to position 96. result receives the new absolute position.
  tresult (*seek)(IBStream* self, int64_t pos, int32_t mode, int64_t* result);
  tresult (*tell)(IBStream* self, int64_t* pos);
};
struct IBStream {
  const IBStreamVtbl* lpVtbl;
  // Seek modes (the mode argument of seek).
  static constexpr int32_t kIBSeekSet = 0;
  // The values match SEEK_SET, SEEK_CUR and SEEK_END on Linux. Static members take no room in the
  // object, so IBStream is still a lone pointer and passes the size check.
  static constexpr int32_t kIBSeekCur = 1;
  static constexpr int32_t kIBSeekEnd = 2;
};
TESSEL_VST3_INTERFACE(IBStream, 7);
TESSEL_VST3_SLOT(IBStreamVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IBStreamVtbl, addRef, 1);
TESSEL_VST3_SLOT(IBStreamVtbl, release, 2);
TESSEL_VST3_SLOT(IBStreamVtbl, read, 3);
TESSEL_VST3_SLOT(IBStreamVtbl, write, 4);
TESSEL_VST3_SLOT(IBStreamVtbl, seek, 5);
TESSEL_VST3_SLOT(IBStreamVtbl, tell, 6);

// ISizeableStream, continuing FUnknown: 5 slots.
struct ISizeableStreamVtbl {
  // FUnknown
  tresult (*queryInterface)(ISizeableStream* self, const char* iid, void** obj);
  uint32_t (*addRef)(ISizeableStream* self);
  uint32_t (*release)(ISizeableStream* self);
  // ISizeableStream
  tresult (*getStreamSize)(ISizeableStream* self, int64_t* size);
  tresult (*setStreamSize)(ISizeableStream* self, int64_t size);
};
// Stands beside IBStream and does not extend it: slot 3 is getStreamSize here and read there. A
// stream may lack this interface, in which case seeking to the end and back gives the length.
struct ISizeableStream {
  const ISizeableStreamVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(ISizeableStream, 5);
TESSEL_VST3_SLOT(ISizeableStreamVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(ISizeableStreamVtbl, addRef, 1);
TESSEL_VST3_SLOT(ISizeableStreamVtbl, release, 2);
TESSEL_VST3_SLOT(ISizeableStreamVtbl, getStreamSize, 3);
TESSEL_VST3_SLOT(ISizeableStreamVtbl, setStreamSize, 4);

// IHostApplication, continuing FUnknown: 5 slots.
struct IHostApplicationVtbl {
  // FUnknown
  tresult (*queryInterface)(IHostApplication* self, const char* iid, void** obj);
  uint32_t (*addRef)(IHostApplication* self);
  uint32_t (*release)(IHostApplication* self);
  // IHostApplication
  tresult (*getName)(IHostApplication* self, TChar* name);
  // Lets a plug-in have the host make an object, typically an IMessage. cid and iid are 16-byte
  // arrays that decay to char* without const, where IPluginFactory::createInstance has const
  // char*. The slot differs as well, 4 here and 6 there.
  tresult (*createInstance)(IHostApplication* self, char* cid, char* iid, void** obj);
};
struct IHostApplication {
  const IHostApplicationVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IHostApplication, 5);
TESSEL_VST3_SLOT(IHostApplicationVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IHostApplicationVtbl, addRef, 1);
TESSEL_VST3_SLOT(IHostApplicationVtbl, release, 2);
TESSEL_VST3_SLOT(IHostApplicationVtbl, getName, 3);
TESSEL_VST3_SLOT(IHostApplicationVtbl, createInstance, 4);

// IAttributeList, continuing FUnknown: 11 slots.
struct IAttributeListVtbl {
  // FUnknown
  tresult (*queryInterface)(IAttributeList* self, const char* iid, void** obj);
  uint32_t (*addRef)(IAttributeList* self);
  uint32_t (*release)(IAttributeList* self);
  // IAttributeList
  tresult (*setInt)(IAttributeList* self, const char* id, int64_t value);
  tresult (*getInt)(IAttributeList* self, const char* id, int64_t* value);
  tresult (*setFloat)(IAttributeList* self, const char* id, double value);
  tresult (*getFloat)(IAttributeList* self, const char* id, double* value);
  tresult (*setString)(IAttributeList* self, const char* id, const TChar* string);
  // sizeInBytes counts bytes, not characters. TChar is a 16-bit unit, so a buffer of 128 units is
  // 256 bytes; passing 128 would leave room for 64 units, terminator included.
  tresult (*getString)(IAttributeList* self, const char* id, TChar* string, uint32_t sizeInBytes);
  tresult (*setBinary)(IAttributeList* self, const char* id, const void* data,
                       uint32_t sizeInBytes);
  // Hands out a pointer to bytes held by the list and does not copy into a caller's buffer, hence
  // const void**. The caller must not free them, and should copy what it needs before the list
  // changes.
  tresult (*getBinary)(IAttributeList* self, const char* id, const void** data,
                       uint32_t* sizeInBytes);
};
struct IAttributeList {
  const IAttributeListVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IAttributeList, 11);
TESSEL_VST3_SLOT(IAttributeListVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IAttributeListVtbl, addRef, 1);
TESSEL_VST3_SLOT(IAttributeListVtbl, release, 2);
TESSEL_VST3_SLOT(IAttributeListVtbl, setInt, 3);
TESSEL_VST3_SLOT(IAttributeListVtbl, getInt, 4);
TESSEL_VST3_SLOT(IAttributeListVtbl, setFloat, 5);
TESSEL_VST3_SLOT(IAttributeListVtbl, getFloat, 6);
TESSEL_VST3_SLOT(IAttributeListVtbl, setString, 7);
TESSEL_VST3_SLOT(IAttributeListVtbl, getString, 8);
TESSEL_VST3_SLOT(IAttributeListVtbl, setBinary, 9);
TESSEL_VST3_SLOT(IAttributeListVtbl, getBinary, 10);

// IProcessContextRequirements, continuing FUnknown: 4 slots.
struct IProcessContextRequirementsVtbl {
  // FUnknown
  tresult (*queryInterface)(IProcessContextRequirements* self, const char* iid, void** obj);
  uint32_t (*addRef)(IProcessContextRequirements* self);
  uint32_t (*release)(IProcessContextRequirements* self);
  // IProcessContextRequirements
  uint32_t (*getProcessContextRequirements)(IProcessContextRequirements* self);
};
// The constants are separate bits joined with |: kNeedTempo and kNeedTransportState give 64 + 1024
// = 1088, and the eleven bits together give 2047. A host may leave out what was not asked for, so
// a processor that starts reading another field has to add its bit.
struct IProcessContextRequirements {
  const IProcessContextRequirementsVtbl* lpVtbl;
  // Bits of getProcessContextRequirements: the ProcessContext fields the
  // processor reads.
  static constexpr uint32_t kNeedSystemTime = 1 << 0;
  static constexpr uint32_t kNeedContinousTimeSamples = 1 << 1;
  static constexpr uint32_t kNeedProjectTimeMusic = 1 << 2;
  static constexpr uint32_t kNeedBarPositionMusic = 1 << 3;
  static constexpr uint32_t kNeedCycleMusic = 1 << 4;
  static constexpr uint32_t kNeedSamplesToNextClock = 1 << 5;
  static constexpr uint32_t kNeedTempo = 1 << 6;
  static constexpr uint32_t kNeedTimeSignature = 1 << 7;
  static constexpr uint32_t kNeedChord = 1 << 8;
  static constexpr uint32_t kNeedFrameRate = 1 << 9;
  static constexpr uint32_t kNeedTransportState = 1 << 10;
};
TESSEL_VST3_INTERFACE(IProcessContextRequirements, 4);
TESSEL_VST3_SLOT(IProcessContextRequirementsVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IProcessContextRequirementsVtbl, addRef, 1);
TESSEL_VST3_SLOT(IProcessContextRequirementsVtbl, release, 2);
TESSEL_VST3_SLOT(IProcessContextRequirementsVtbl, getProcessContextRequirements, 3);

// IAudioPresentationLatency, continuing FUnknown: 4 slots.
struct IAudioPresentationLatencyVtbl {
  // FUnknown
  tresult (*queryInterface)(IAudioPresentationLatency* self, const char* iid, void** obj);
  uint32_t (*addRef)(IAudioPresentationLatency* self);
  uint32_t (*release)(IAudioPresentationLatency* self);
  // IAudioPresentationLatency
  tresult (*setAudioPresentationLatencySamples)(IAudioPresentationLatency* self, BusDirection dir,
                                                int32_t busIndex, uint32_t latencyInSamples);
};
// Here the host tells the processor a latency, one bus at a time, whereas getLatencySamples
// reports the processor's own. At 48,000 samples per second, 480 samples are 10 ms.
struct IAudioPresentationLatency {
  const IAudioPresentationLatencyVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IAudioPresentationLatency, 4);
TESSEL_VST3_SLOT(IAudioPresentationLatencyVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IAudioPresentationLatencyVtbl, addRef, 1);
TESSEL_VST3_SLOT(IAudioPresentationLatencyVtbl, release, 2);
TESSEL_VST3_SLOT(IAudioPresentationLatencyVtbl, setAudioPresentationLatencySamples, 3);

// INoteExpressionController, continuing FUnknown: 7 slots.
struct INoteExpressionControllerVtbl {
  // FUnknown
  tresult (*queryInterface)(INoteExpressionController* self, const char* iid, void** obj);
  uint32_t (*addRef)(INoteExpressionController* self);
  uint32_t (*release)(INoteExpressionController* self);
  // INoteExpressionController
  int32_t (*getNoteExpressionCount)(INoteExpressionController* self, int32_t busIndex,
                                    int16_t channel);
  // Enumerates by position, where the two conversion calls below take the NoteExpressionTypeID.
  // The count belongs to one bus and channel, so an index is valid just for the pair it was
  // counted with.
  tresult (*getNoteExpressionInfo)(INoteExpressionController* self, int32_t busIndex,
                                   int16_t channel, int32_t noteExpressionIndex,
                                   NoteExpressionTypeInfo* info);
  tresult (*getNoteExpressionStringByValue)(INoteExpressionController* self, int32_t busIndex,
                                            int16_t channel, NoteExpressionTypeID id,
                                            NoteExpressionValue valueNormalized, TChar* string);
  // Inverse of getNoteExpressionStringByValue: string is const input here and a buffer to fill
  // there.
  tresult (*getNoteExpressionValueByString)(INoteExpressionController* self, int32_t busIndex,
                                            int16_t channel, NoteExpressionTypeID id,
                                            const TChar* string,
                                            NoteExpressionValue* valueNormalized);
};
struct INoteExpressionController {
  const INoteExpressionControllerVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(INoteExpressionController, 7);
TESSEL_VST3_SLOT(INoteExpressionControllerVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(INoteExpressionControllerVtbl, addRef, 1);
TESSEL_VST3_SLOT(INoteExpressionControllerVtbl, release, 2);
TESSEL_VST3_SLOT(INoteExpressionControllerVtbl, getNoteExpressionCount, 3);
TESSEL_VST3_SLOT(INoteExpressionControllerVtbl, getNoteExpressionInfo, 4);
TESSEL_VST3_SLOT(INoteExpressionControllerVtbl, getNoteExpressionStringByValue, 5);
TESSEL_VST3_SLOT(INoteExpressionControllerVtbl, getNoteExpressionValueByString, 6);

// IKeyswitchController, continuing FUnknown: 5 slots.
struct IKeyswitchControllerVtbl {
  // FUnknown
  tresult (*queryInterface)(IKeyswitchController* self, const char* iid, void** obj);
  uint32_t (*addRef)(IKeyswitchController* self);
  uint32_t (*release)(IKeyswitchController* self);
  // IKeyswitchController
  int32_t (*getKeyswitchCount)(IKeyswitchController* self, int32_t busIndex, int16_t channel);
  // keySwitchIndex must stay below the count returned for the same bus and channel; a count of 0
  // leaves no valid index.
  tresult (*getKeyswitchInfo)(IKeyswitchController* self, int32_t busIndex, int16_t channel,
                              int32_t keySwitchIndex, KeyswitchInfo* info);
};
struct IKeyswitchController {
  const IKeyswitchControllerVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IKeyswitchController, 5);
TESSEL_VST3_SLOT(IKeyswitchControllerVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IKeyswitchControllerVtbl, addRef, 1);
TESSEL_VST3_SLOT(IKeyswitchControllerVtbl, release, 2);
TESSEL_VST3_SLOT(IKeyswitchControllerVtbl, getKeyswitchCount, 3);
TESSEL_VST3_SLOT(IKeyswitchControllerVtbl, getKeyswitchInfo, 4);

// IMidiLearn, continuing FUnknown: 4 slots.
struct IMidiLearnVtbl {
  // FUnknown
  tresult (*queryInterface)(IMidiLearn* self, const char* iid, void** obj);
  uint32_t (*addRef)(IMidiLearn* self);
  uint32_t (*release)(IMidiLearn* self);
  // IMidiLearn
  tresult (*onLiveMIDIControllerInput)(IMidiLearn* self, int32_t busIndex, int16_t channel,
                                       CtrlNumber midiCC);
};
// Reports live controller input so that the plug-in can bind it to a parameter. The new binding
// shows up through IMidiMapping, which the host reads again after a restartComponent call.
struct IMidiLearn {
  const IMidiLearnVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IMidiLearn, 4);
TESSEL_VST3_SLOT(IMidiLearnVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IMidiLearnVtbl, addRef, 1);
TESSEL_VST3_SLOT(IMidiLearnVtbl, release, 2);
TESSEL_VST3_SLOT(IMidiLearnVtbl, onLiveMIDIControllerInput, 3);

// IParameterFinder, continuing FUnknown: 4 slots.
struct IParameterFinderVtbl {
  // FUnknown
  tresult (*queryInterface)(IParameterFinder* self, const char* iid, void** obj);
  uint32_t (*addRef)(IParameterFinder* self);
  uint32_t (*release)(IParameterFinder* self);
  // IParameterFinder
  tresult (*findParameter)(IParameterFinder* self, int32_t xPos, int32_t yPos, ParamID* resultTag);
};
// A query on the view for the parameter under a point. The result separates a hit from a miss,
// since a resultTag of 0 is a valid id.
struct IParameterFinder {
  const IParameterFinderVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IParameterFinder, 4);
TESSEL_VST3_SLOT(IParameterFinderVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IParameterFinderVtbl, addRef, 1);
TESSEL_VST3_SLOT(IParameterFinderVtbl, release, 2);
TESSEL_VST3_SLOT(IParameterFinderVtbl, findParameter, 3);

// IInfoListener, continuing FUnknown: 4 slots.
struct IInfoListenerVtbl {
  // FUnknown
  tresult (*queryInterface)(IInfoListener* self, const char* iid, void** obj);
  uint32_t (*addRef)(IInfoListener* self);
  uint32_t (*release)(IInfoListener* self);
  // IInfoListener
  tresult (*setChannelContextInfos)(IInfoListener* self, IAttributeList* list);
};
// Channel properties arrive as attributes, so the result of each get call on list shows whether
// the host supplied that property.
struct IInfoListener {
  const IInfoListenerVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IInfoListener, 4);
TESSEL_VST3_SLOT(IInfoListenerVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IInfoListenerVtbl, addRef, 1);
TESSEL_VST3_SLOT(IInfoListenerVtbl, release, 2);
TESSEL_VST3_SLOT(IInfoListenerVtbl, setChannelContextInfos, 3);

// IXmlRepresentationController, continuing FUnknown: 4 slots.
struct IXmlRepresentationControllerVtbl {
  // FUnknown
  tresult (*queryInterface)(IXmlRepresentationController* self, const char* iid, void** obj);
  uint32_t (*addRef)(IXmlRepresentationController* self);
  uint32_t (*release)(IXmlRepresentationController* self);
  // IXmlRepresentationController
  tresult (*getXmlRepresentationStream)(IXmlRepresentationController* self,
                                        RepresentationInfo* info, IBStream* stream);
};
// info says which representation is wanted, and the controller answers by writing XML into stream.
struct IXmlRepresentationController {
  const IXmlRepresentationControllerVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IXmlRepresentationController, 4);
TESSEL_VST3_SLOT(IXmlRepresentationControllerVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IXmlRepresentationControllerVtbl, addRef, 1);
TESSEL_VST3_SLOT(IXmlRepresentationControllerVtbl, release, 2);
TESSEL_VST3_SLOT(IXmlRepresentationControllerVtbl, getXmlRepresentationStream, 3);

// IPlugInterfaceSupport, continuing FUnknown: 4 slots.
struct IPlugInterfaceSupportVtbl {
  // FUnknown
  tresult (*queryInterface)(IPlugInterfaceSupport* self, const char* iid, void** obj);
  uint32_t (*addRef)(IPlugInterfaceSupport* self);
  uint32_t (*release)(IPlugInterfaceSupport* self);
  // IPlugInterfaceSupport
  tresult (*isPlugInterfaceSupported)(IPlugInterfaceSupport* self, const char* iid);
};
// Answers yes or no for an identifier and hands out no object. As with the other tresult
// questions, yes is kResultTrue, which is 0.
struct IPlugInterfaceSupport {
  const IPlugInterfaceSupportVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IPlugInterfaceSupport, 4);
TESSEL_VST3_SLOT(IPlugInterfaceSupportVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IPlugInterfaceSupportVtbl, addRef, 1);
TESSEL_VST3_SLOT(IPlugInterfaceSupportVtbl, release, 2);
TESSEL_VST3_SLOT(IPlugInterfaceSupportVtbl, isPlugInterfaceSupported, 3);

// IStreamAttributes, continuing FUnknown: 5 slots.
struct IStreamAttributesVtbl {
  // FUnknown
  tresult (*queryInterface)(IStreamAttributes* self, const char* iid, void** obj);
  uint32_t (*addRef)(IStreamAttributes* self);
  uint32_t (*release)(IStreamAttributes* self);
  // IStreamAttributes
  tresult (*getFileName)(IStreamAttributes* self, TChar* name);
  // Returns the same type as IMessage::getAttributes, but from slot 4 where IMessage has slot 5.
  // The interface is found by querying the IBStream given to a state call.
  IAttributeList* (*getAttributes)(IStreamAttributes* self);
};
struct IStreamAttributes {
  const IStreamAttributesVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IStreamAttributes, 5);
TESSEL_VST3_SLOT(IStreamAttributesVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IStreamAttributesVtbl, addRef, 1);
TESSEL_VST3_SLOT(IStreamAttributesVtbl, release, 2);
TESSEL_VST3_SLOT(IStreamAttributesVtbl, getFileName, 3);
TESSEL_VST3_SLOT(IStreamAttributesVtbl, getAttributes, 4);

// IUnitHandler, continuing FUnknown: 5 slots.
struct IUnitHandlerVtbl {
  // FUnknown
  tresult (*queryInterface)(IUnitHandler* self, const char* iid, void** obj);
  uint32_t (*addRef)(IUnitHandler* self);
  uint32_t (*release)(IUnitHandler* self);
  // IUnitHandler
  tresult (*notifyUnitSelection)(IUnitHandler* self, UnitID unitId);
  // A programIndex of -1 stands for the whole list, so check it before using it as an array index.
  tresult (*notifyProgramListChange)(IUnitHandler* self, ProgramListID listId,
                                     int32_t programIndex);
};
// Host-side partner of IUnitInfo: selectUnit goes from host to plug-in, and notifyUnitSelection
// goes the other way. It is usually queried from the object given to setComponentHandler.
struct IUnitHandler {
  const IUnitHandlerVtbl* lpVtbl;
};
TESSEL_VST3_INTERFACE(IUnitHandler, 5);
TESSEL_VST3_SLOT(IUnitHandlerVtbl, queryInterface, 0);
TESSEL_VST3_SLOT(IUnitHandlerVtbl, addRef, 1);
TESSEL_VST3_SLOT(IUnitHandlerVtbl, release, 2);
TESSEL_VST3_SLOT(IUnitHandlerVtbl, notifyUnitSelection, 3);
TESSEL_VST3_SLOT(IUnitHandlerVtbl, notifyProgramListChange, 4);


}  // extern "C"

}  // namespace tessel::vst3

#undef TESSEL_VST3_INTERFACE
#undef TESSEL_VST3_SLOT
