// The unit-information face: one root unit that carries the factory
// program list, offered only by instances that have one.
#include <cstring>

#include "tessel/bridge/component.h"
#include "tessel/runtime/entry.h"

namespace tessel::bridge {
namespace {

using namespace vst3;

// Valid because iface is the first member of ProgramInfoInterface, so both pointers hold the same
// address.
ProgramInfoInterface* face(IUnitInfo* u) { return reinterpret_cast<ProgramInfoInterface*>(u); }
uintptr_t id(IUnitInfo* u) { return face(u)->componentID; }

extern "C" {

// Queries and counting all go to the owner. The face has no count of its own, so a reference taken
// through it keeps the owner alive, and initProgramInfo must have set the owner before any slot is
// called.
tresult programs_queryInterface(IUnitInfo* u, const char* iid, void** obj) {
  FUnknown* owner = face(u)->owner;
  return owner->lpVtbl->queryInterface(owner, iid, obj);
}
uint32_t programs_addRef(IUnitInfo* u) {
  FUnknown* owner = face(u)->owner;
  return owner->lpVtbl->addRef(owner);
}
uint32_t programs_release(IUnitInfo* u) {
  FUnknown* owner = face(u)->owner;
  return owner->lpVtbl->release(owner);
}
int32_t programs_getUnitCount(IUnitInfo*) { return 1; }

tresult programs_unit_info(IUnitInfo* u, int32_t index, UnitInfo* info) {
  if (index != 0 || !info) return kInvalidArgument;
  ProgramListInfo list{};
  // Fetched before info is touched, so when the framework has no list to give, its code is
  // returned and the caller's record stays as it was.
  tresult r = FwFactoryProgramListInfo(id(u), &list);
  if (r != kResultOk) return r;
  std::memset(info, 0, sizeof *info);
  info->id = kRootUnitId;
  info->parentUnitId = kNoParentUnitId;
  // The size comes from the destination, so list.name must be at least as large as info->name.
  std::memcpy(info->name, list.name, sizeof info->name);
  // Ties the root unit to the list that programs_getProgramListInfo describes, as both take it
  // from the same framework call.
  info->programListId = list.id;
  return kResultOk;
}

int32_t programs_getProgramListCount(IUnitInfo* u) { return FwFactoryProgramListCount(id(u)); }
tresult programs_getProgramListInfo(IUnitInfo* u, int32_t index, ProgramListInfo* info) {
  if (index != 0 || !info) return kInvalidArgument;
  return FwFactoryProgramListInfo(id(u), info);
}
// Only the output buffer is checked here; listId and programIndex go on unchecked, and the
// framework decides whether they name a program.
tresult programs_getProgramName(IUnitInfo* u, ProgramListID listId, int32_t programIndex, TChar* name) {
  if (!name) return kInvalidArgument;
  return FwFactoryProgramName(id(u), listId, programIndex, name);
}
// This slot and the two pitch-name slots give a fixed answer and leave their output arguments
// unwritten.
tresult programs_getProgramInfo(IUnitInfo*, ProgramListID, int32_t, const char*, TChar*) { return kResultFalse; }
tresult programs_hasProgramPitchNames(IUnitInfo*, ProgramListID, int32_t) { return kResultFalse; }
tresult programs_getProgramPitchName(IUnitInfo*, ProgramListID, int32_t, int16_t, TChar*) { return kResultFalse; }
UnitID programs_getSelectedUnit(IUnitInfo*) { return kRootUnitId; }
// With a single unit there is no selection to store: choosing the root succeeds without changing
// anything, and any other id is refused.
tresult programs_selectUnit(IUnitInfo*, UnitID unit) { return unit == kRootUnitId ? kResultOk : kInvalidArgument; }
tresult programs_getUnitByBus(IUnitInfo*, MediaType, BusDirection, int32_t, int32_t, UnitID*) {
  return kResultFalse;
}
tresult programs_setUnitProgramData(IUnitInfo*, int32_t, int32_t, IBStream*) { return kNotImplemented; }

}  // extern "C"

// Positional like every such table: a slot moved out of IUnitInfoVtbl's order would make the host
// call the wrong function.
constexpr IUnitInfoVtbl programs_vtable = {
    programs_queryInterface,     programs_addRef,
    programs_release,            programs_getUnitCount,
    programs_unit_info,          programs_getProgramListCount,
    programs_getProgramListInfo, programs_getProgramName,
    programs_getProgramInfo,     programs_hasProgramPitchNames,
    programs_getProgramPitchName, programs_getSelectedUnit,
    programs_selectUnit,         programs_getUnitByBus,
    programs_setUnitProgramData,
};

}  // namespace

// Takes no reference on the owner. Where the face is embedded in its owner, as in Component, a
// counted reference would keep that owner's count from ever reaching zero.
void initProgramInfo(ProgramInfoInterface* f, FUnknown* owner, uintptr_t handle) noexcept {
  f->iface.lpVtbl = &programs_vtable;
  f->owner = owner;
  f->componentID = handle;
}

}  // namespace tessel::bridge
