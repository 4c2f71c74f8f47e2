// The module group: the exported functions, ModuleEntry and ModuleExit in
// pairs and again, the factory and its class infos, createInstance for
// every class with the interfaces an object should and should not give,
// and reference counts that come back to where they were after each step.
//
// The group drives the library itself (dlopen and the raw interface
// tables), without the host library's Module, so that its calls are the
// only ones the module sees.

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "tessel/core/format.h"
#include "tools/hostlib/text.h"
#include "tools/tessel-host/check.h"

namespace tessel::host::cli::check {

using namespace vst3;

namespace {

using EntryFn = bool (*)(void*);
using ExitFn = bool (*)();
using FactoryFn = IPluginFactory* (*)();

// An out pointer's value before a call, to tell "left alone" from "nulled".
void* const kSentinel = reinterpret_cast<void*>(uintptr_t{0x5E5E5E5E5E5E5E50});

// An interface identifier no object offers.
constexpr IID kUnknownIID{0x54, 0x45, 0x53, 0x53, 0x45, 0x4C, 0x2D, 0x43,
                          0x48, 0x45, 0x43, 0x4B, 0x2D, 0x49, 0x49, 0x44};

// The table slots take an identifier as a bare pointer to its bytes. This points into the IID
// itself and copies nothing, so the result must not be kept longer than the IID lives.
const char* iid(const IID& id) { return reinterpret_cast<const char*>(id.data()); }

// Any interface pointer can go in as `void*`, because every VST 3 interface table starts with the
// three FUnknown slots; the cast relies on that. On kResultOk the caller owns a reference and has
// to give it back with releaseRaw.
tresult queryRaw(void* obj, const IID& id, void** out) {
  return CallSlot(static_cast<FUnknown*>(obj), &FUnknownVtbl::queryInterface, kNoInterface, iid(id), out);
}
uint32_t addRefRaw(void* obj) { return CallSlot(static_cast<FUnknown*>(obj), &FUnknownVtbl::addRef, 0u); }
uint32_t releaseRaw(void* obj) { return CallSlot(static_cast<FUnknown*>(obj), &FUnknownVtbl::release, 0u); }

// The object's count now, by an addRef and a release (both answers are
// the count after the call).
uint32_t countOf(void* obj) {
  // The count is taken from addRef's answer, less the one just added: an object held once answers
  // 2 and countOf gives 1. The caller must hold a reference of its own, or the release here would
  // be the last one and destroy the object.
  uint32_t up = addRefRaw(obj);
  releaseRaw(obj);
  return up - 1;
}

// Whether a call that should have refused (a query, a createInstance) gave
// an object anyway; that object is released. A refusal must leave the out
// pointer null: `refuses` ("X refuses Y") names the call in that failure.
bool gaveAnyway(Verdict& v, tresult r, void* out, const std::string& refuses) {
  // An answer of kResultOk counts as giving even when the pointer is null or still the sentinel;
  // there is just nothing to release then. Releasing here keeps the count balanced for the
  // caller's next comparison.
  if (r == kResultOk) {
    if (out != nullptr && out != kSentinel) releaseRaw(out);
    return true;
  }
  // Callers set the pointer to kSentinel first, so a refusal that leaves it untouched is caught
  // here too, not only one that writes something odd. The failure goes into `v` while the function
  // still returns false, since no object was given.
  if (out != nullptr) v.Fail(Sprintf("%s (%s) without nulling the out pointer", refuses, ResultName(r)));
  return false;
}

// An interface identifier with the name used for it in messages. Only the address is held, so the
// identifier has to outlive the list it stands in.
struct Named {
  const IID* id;
  const char* name;
};

// A class ID is 16 raw bytes without a terminator and may hold zeros anywhere, so the length is
// fixed and no string function is used.
bool allZero(const char* cid) {
  return std::all_of(cid, cid + 16, [](char c) { return c == 0; });
}

// Asks `obj` for each interface: the ones in `give` must come with a
// non-null object (their own addRef and release balanced), the ones in
// `refuse` must be refused with the out pointer nulled. After each step the
// object's count is back where it was.
void checkInterfaces(Verdict& v, Verdict& counts, const std::string& who, void* obj,
                     std::initializer_list<Named> give, std::initializer_list<Named> refuse,
                     std::initializer_list<Named> odd) {
  // Faults in what the object offers go to `v`, faults in counting go to `counts`, which the
  // caller reports later as a check of its own. An interface in `odd` is asked for like one in
  // `refuse`, but getting it is only a warning. The base is read before the first query, while the
  // caller holds the object.
  uint32_t base = countOf(obj);
  // The comparison is with the count at the start, not with the step before, so one lost release
  // shows up again after each later step; the first message names the step that caused it.
  auto balanced = [&](const char* step) {
    uint32_t now = countOf(obj);
    if (now != base) counts.Fail(Sprintf("%s: the count is %d after %s, was %d", who, now, step, base));
  };
  for (const Named& n : give) {
    void* out = kSentinel;
    tresult r = queryRaw(obj, *n.id, &out);
    // There is no usable object in this case, so nothing is released and the count comparison is
    // skipped for this interface.
    if (r != kResultOk || out == nullptr || out == kSentinel) {
      v.Fail(Sprintf("%s does not give %s (%s)", who, n.name, ResultName(r)));
      continue;
    }
    // The two calls run in the order written. If the interface shares the object's count and that
    // was 1 before the query, the query makes it 2, addRef answers 3 and release answers 2, so
    // down + 1 equals up.
    uint32_t up = addRefRaw(out), down = releaseRaw(out);
    if (down + 1 != up) counts.Fail(Sprintf("%s: %s's addRef answered %d and its release %d", who, n.name, up, down));
    // This gives back the query's own reference; the pair above only cancelled itself out. It has
    // to come before balanced(), which would otherwise see one too many.
    releaseRaw(out);
    balanced(Sprintf("a query of %s and its release", n.name).c_str());
  }
  auto mustRefuse = [&](const Named& n, bool fail) {
    void* out = kSentinel;
    tresult r = queryRaw(obj, *n.id, &out);
    // An object given by mistake is already released when this returns, so balanced() below still
    // expects the base count. A pointer that was not nulled is a failure in both lists; `fail`
    // only decides how a given object is rated.
    if (gaveAnyway(v, r, out, Sprintf("%s refuses %s", who, n.name))) {
      std::string msg = Sprintf("%s gives %s, which it should not", who, n.name);
      fail ? v.Fail(msg) : v.Warn(msg);
    }
    balanced(Sprintf("a refused query of %s", n.name).c_str());
  };
  for (const Named& n : refuse) mustRefuse(n, true);
  for (const Named& n : odd) mustRefuse(n, false);
}

}  // namespace

// The checks build on each other: the first fills in the handle and the three function pointers,
// later ones fill in the class list and the counts. They are captured by reference, so the order
// of the Run calls matters.
void RunModuleGroup(Reporter& rep, const Target& t) {
  // Without a loaded module the bundle path itself is what dlopen gets.
  const std::string& lib = t.module ? t.module->LibraryPath() : t.bundle;
  void* handle = nullptr;
  EntryFn entry = nullptr;
  ExitFn exitFn = nullptr;
  FactoryFn getFactory = nullptr;

  rep.Run("exports", [&](Verdict& v) {
    ::dlerror();
    // RTLD_NOW resolves every symbol here, so a missing one fails this call and not some later
    // call into the plug-in. RTLD_LOCAL keeps the library's symbols out of the lookup for others,
    // and RTLD_NODELETE keeps its code mapped even after a close.
    handle = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
      // dlerror gives its message once and then forgets it, so it is read a single time into
      // `why`; it may also be null.
      const char* why = ::dlerror();
      v.Fail(Sprintf("dlopen: %s", why ? why : "unknown failure"));
      return;
    }
    entry = reinterpret_cast<EntryFn>(::dlsym(handle, "ModuleEntry"));
    exitFn = reinterpret_cast<ExitFn>(::dlsym(handle, "ModuleExit"));
    getFactory = reinterpret_cast<FactoryFn>(::dlsym(handle, "GetPluginFactory"));
    if (!entry) v.Fail("no ModuleEntry");
    if (!exitFn) v.Fail("no ModuleExit");
    if (!getFactory) v.Fail("no GetPluginFactory");
    v.Note("ModuleEntry, ModuleExit and GetPluginFactory");
  });
  // Everything below calls through these three pointers, so one missing symbol ends the group with
  // a skip.
  if (!entry || !exitFn || !getFactory) {
    Verdict skip;
    skip.Skip("the module's entry points are missing");
    rep.ResultFrom("module", 1, skip);
    return;
  }

  rep.Run("entry and exit", [&](Verdict& v) {
    // A host that scans loads, asks for the factory, lets go of it and
    // unloads; the one that then uses the plug-in does it all again.
    for (int round = 1; round <= 2; ++round) {
      // A false answer is recorded and the round goes on, so one run shows what the factory and
      // ModuleExit do as well.
      if (!entry(handle)) v.Fail(Sprintf("ModuleEntry answered false (round %d)", round));
      IPluginFactory* f = getFactory();
      // The table pointer is tested along with the object because releaseRaw reads the release
      // slot through it.
      if (f == nullptr || f->lpVtbl == nullptr) {
        v.Fail(Sprintf("GetPluginFactory answered no factory (round %d)", round));
      } else {
        // GetPluginFactory hands over a reference, and it is given back before ModuleExit because
        // release runs code of the module. A remaining count is a warning only; a false
        // ModuleEntry or ModuleExit is a failure.
        uint32_t left = releaseRaw(f);
        if (left != 0) v.Warn(Sprintf("the factory's release answered %d, not 0, after ModuleEntry (round %d)", left, round));
      }
      if (!exitFn()) v.Fail(Sprintf("ModuleExit answered false (round %d)", round));
    }
    v.Note("ModuleEntry, GetPluginFactory, the factory's release and ModuleExit, twice");
  });

  // The rest runs on one factory, between one more ModuleEntry and its
  // ModuleExit.
  bool entered = entry(handle);
  // The holder keeps the reference from GetPluginFactory for all the checks below, until the reset
  // at the end.
  PluginPtr<IPluginFactory> factory = PluginPtr<IPluginFactory>::Adopt(getFactory());
  // ModuleExit is called on this path only if ModuleEntry answered true, so the two stay in pairs.
  if (!entered || !factory || factory.get()->lpVtbl == nullptr) {
    Verdict skip;
    skip.Skip("no factory after ModuleEntry");
    rep.ResultFrom("module", 2, skip);
    if (entered) exitFn();
    return;
  }
  // A borrowed pointer for the raw calls; it adds no reference and is good only until
  // factory.reset().
  IPluginFactory* f = factory.get();

  rep.Run("factory info", [&](Verdict& v) {
    PFactoryInfo info;
    // The structure is filled with a non-zero byte so that a text the module writes without its
    // terminator is noticed. In a zeroed structure the leftover zeros would hide it.
    std::memset(&info, 'X', sizeof info);
    tresult r = CallSlot(f, &IPluginFactoryVtbl::getFactoryInfo, kNotImplemented, &info);
    if (r != kResultOk) {
      v.Fail(Sprintf("getFactoryInfo answered %s", ResultName(r)));
      return;
    }
    if (!Terminated(info.vendor)) v.Fail("the vendor field has no terminating zero");
    if (!Terminated(info.url)) v.Fail("the url field has no terminating zero");
    if (!Terminated(info.email)) v.Fail("the email field has no terminating zero");
    std::string vendor = FromChar8(info.vendor);
    if (vendor.empty()) v.Warn("the vendor is empty");

    // The factory's own interfaces.
    std::vector<std::string> faces;
    // These two are required, so a refusal is a failure. The next loop asks for two optional ones,
    // where a clean refusal is fine and only a pointer that was not nulled is reported.
    for (const Named& n : {Named{&IID_FUnknown, "FUnknown"}, Named{&IID_IPluginFactory, "IPluginFactory"}}) {
      void* out = kSentinel;
      tresult q = queryRaw(f, *n.id, &out);
      if (q != kResultOk || out == nullptr || out == kSentinel) {
        v.Fail(Sprintf("the factory does not give %s (%s)", n.name, ResultName(q)));
      } else {
        releaseRaw(out);
      }
    }
    for (const Named& n : {Named{&IID_IPluginFactory2, "IPluginFactory2"}, Named{&IID_IPluginFactory3, "IPluginFactory3"}}) {
      void* out = kSentinel;
      tresult q = queryRaw(f, *n.id, &out);
      if (q == kResultOk && out != nullptr && out != kSentinel) {
        faces.push_back(n.name);
        releaseRaw(out);
      } else if (q != kResultOk && out != nullptr) {
        v.Fail(Sprintf("the factory refuses %s (%s) without nulling the out pointer", n.name, ResultName(q)));
      }
    }
    void* out = kSentinel;
    tresult q = queryRaw(f, kUnknownIID, &out);
    if (gaveAnyway(v, q, out, "the factory refuses an unknown interface")) {
      v.Fail("the factory gives an interface nobody defines");
    }
    std::string also;
    // With both optional interfaces present the note reads "IPluginFactory, IPluginFactory2,
    // IPluginFactory3"; with neither, just "IPluginFactory".
    for (const std::string& s : faces) also += ", " + s;
    v.Note(Sprintf("vendor %q, flags 0x%X; IPluginFactory%s", vendor, static_cast<uint32_t>(info.flags), also));
  });

  // A copy of what the factory told about a class, since the info structure is reused for each
  // index. The cid is built with an explicit length because it may contain zero bytes.
  struct Class {
    std::string cid;  // 16 bytes
    std::string category;
    std::string name;
  };
  std::vector<Class> classes;
  rep.Run("class info", [&](Verdict& v) {
    int32_t n = CallSlot(f, &IPluginFactoryVtbl::countClasses, -1);
    if (n <= 0) {
      v.Fail(Sprintf("countClasses answered %d", n));
      return;
    }
    // The bound keeps a nonsense count from turning the loop below into millions of calls.
    if (n > 4096) {
      v.Fail(Sprintf("countClasses answered %d, more than any module holds", n));
      return;
    }
    std::set<std::string> seen;
    for (int32_t i = 0; i < n; ++i) {
      PClassInfo info;
      std::memset(&info, 'X', sizeof info);
      tresult r = CallSlot(f, &IPluginFactoryVtbl::getClassInfo, kNotImplemented, i, &info);
      if (r != kResultOk) {
        v.Fail(Sprintf("getClassInfo(%d) answered %s", i, ResultName(r)));
        continue;
      }
      if (!Terminated(info.category)) v.Fail(Sprintf("class %d: the category has no terminating zero", i));
      if (!Terminated(info.name)) v.Fail(Sprintf("class %d: the name has no terminating zero", i));
      Class c{std::string(info.cid, 16), FromChar8(info.category), FromChar8(info.name)};
      if (c.category.empty()) v.Fail(Sprintf("class %d has no category", i));
      if (c.name.empty()) v.Warn(Sprintf("class %d has no name", i));
      if (allZero(info.cid)) v.Fail(Sprintf("class %d %q has an all-zero class ID", i, c.name));
      // insert() answers false in `second` when the ID is already in the set. The class is still
      // added to the list and gets its instances tested.
      if (!seen.insert(c.cid).second) v.Fail(Sprintf("class %d %q has the class ID of an earlier class", i, c.name));
      classes.push_back(std::move(c));
    }
    // With n classes the valid indexes are 0 to n - 1, so these are the first one past the end and
    // one before the start.
    for (int32_t bad : {n, -1}) {
      PClassInfo info{};
      tresult r = CallSlot(f, &IPluginFactoryVtbl::getClassInfo, kNotImplemented, bad, &info);
      if (r == kResultOk) v.Warn(Sprintf("getClassInfo(%d) answers kResultOk for a class that does not exist", bad));
    }
    // The extended infos name the same classes.
    auto f2 = factory.Query<IPluginFactory2>(IID_IPluginFactory2);
    auto f3 = factory.Query<IPluginFactory3>(IID_IPluginFactory3);
    for (int32_t i = 0; i < static_cast<int32_t>(classes.size()); ++i) {
      const Class& c = classes[static_cast<size_t>(i)];
      // A factory without the newer interface leaves the pointer empty and the comparison is left
      // out. Class ID and category must match; names are not compared.
      if (f2) {
        PClassInfo2 i2{};
        tresult r = CallSlot(f2.get(), &IPluginFactory2Vtbl::getClassInfo2, kNotImplemented, i, &i2);
        if (r != kResultOk) {
          v.Warn(Sprintf("getClassInfo2(%d) answered %s", i, ResultName(r)));
        } else if (std::string(i2.cid, 16) != c.cid || FromChar8(i2.category) != c.category) {
          v.Fail(Sprintf("getClassInfo2(%d) describes another class than getClassInfo", i));
        }
      }
      if (f3) {
        PClassInfoW iw{};
        tresult r = CallSlot(f3.get(), &IPluginFactory3Vtbl::getClassInfoUnicode, kNotImplemented, i, &iw);
        if (r != kResultOk) {
          v.Warn(Sprintf("getClassInfoUnicode(%d) answered %s", i, ResultName(r)));
        } else if (std::string(iw.cid, 16) != c.cid || FromChar8(iw.category) != c.category) {
          v.Fail(Sprintf("getClassInfoUnicode(%d) describes another class than getClassInfo", i));
        }
      }
    }
    std::string list;
    for (const Class& c : classes) list += Sprintf("%s%q (%s)", list.empty() ? "" : ", ", c.name, c.category);
    v.Note(Sprintf("%d: %s", static_cast<int64_t>(classes.size()), list));
  });

  // Instances: made, asked for their interfaces, released.
  Verdict counts;
  // Read after the class checks have let go of the factory interfaces they queried and before the
  // first instance is made, so any difference at the end comes from the instances.
  uint32_t factoryBase = countOf(f);
  rep.Run("create instances", [&](Verdict& v) {
    int components = 0, controllers = 0;
    for (const Class& c : classes) {
      bool component = c.category == kVstAudioEffectClass;
      bool controller = c.category == kVstComponentControllerClass;
      // Classes of other categories are left alone: no instance is made and nothing is reported
      // for them.
      if (!component && !controller) continue;
      const IID& main = component ? IID_IComponent : IID_IEditController;
      std::string who = Sprintf("%q", c.name) + (controller ? " (controller)" : "");
      Reporter::Step(Sprintf("createInstance of %s", who));
      // The sentinel tells apart a module that says kResultOk without writing the pointer from one
      // that really gives an object.
      void* obj = kSentinel;
      tresult r = CallSlot(f, &IPluginFactoryVtbl::createInstance, kNotImplemented, c.cid.data(), iid(main), &obj);
      if (r != kResultOk || obj == nullptr || obj == kSentinel) {
        v.Fail(Sprintf("createInstance of %s (%s) answered %s%s", who, c.category, ResultName(r),
                       r == kResultOk ? " without an object" : ""));
        continue;
      }
      // IEditController is in none of the component's lists, so a component may offer it or not; a
      // plug-in may put both halves in one object.
      if (component) {
        ++components;
        checkInterfaces(v, counts, who, obj,
                        {{&IID_FUnknown, "FUnknown"},
                         {&IID_IPluginBase, "IPluginBase"},
                         {&IID_IComponent, "IComponent"},
                         {&IID_IAudioProcessor, "IAudioProcessor"}},
                        {{&IID_IPluginFactory, "IPluginFactory"},
                         {&IID_IPlugView, "IPlugView"},
                         {&IID_IComponentHandler, "IComponentHandler"},
                         {&IID_IHostApplication, "IHostApplication"},
                         {&kUnknownIID, "an interface nobody defines"}},
                        {});
      } else {
        ++controllers;
        // The last list holds the component interfaces. A controller class that gives them earns a
        // warning, not a failure.
        checkInterfaces(v, counts, who, obj,
                        {{&IID_FUnknown, "FUnknown"}, {&IID_IPluginBase, "IPluginBase"}, {&IID_IEditController, "IEditController"}},
                        {{&IID_IPluginFactory, "IPluginFactory"},
                         {&IID_IPlugView, "IPlugView"},
                         {&IID_IComponentHandler, "IComponentHandler"},
                         {&IID_IHostApplication, "IHostApplication"},
                         {&kUnknownIID, "an interface nobody defines"}},
                        {{&IID_IComponent, "IComponent"}, {&IID_IAudioProcessor, "IAudioProcessor"}});
      }
      // checkInterfaces gives back what it took, so only createInstance's reference is left and
      // its release should answer 0. The warning goes to `counts` and so appears under the
      // reference counts.
      uint32_t left = releaseRaw(obj);
      if (left != 0) counts.Warn(Sprintf("%s: the last release answered %d, not 0", who, left));

      // The same class with an interface nobody defines: refused, nulled.
      void* none = kSentinel;
      // The class ID is a real one here, so the unknown interface is the only reason to refuse.
      r = CallSlot(f, &IPluginFactoryVtbl::createInstance, kNotImplemented, c.cid.data(), iid(kUnknownIID), &none);
      if (gaveAnyway(v, r, none, Sprintf("createInstance of %s refuses an unknown interface", who))) {
        v.Fail(Sprintf("createInstance of %s gives an object for an interface nobody defines", who));
      }
    }
    // A class nobody registered.
    const char unknownCid[16] = {'n', 'o', ' ', 's', 'u', 'c', 'h', ' ', 'c', 'l', 'a', 's', 's', ' ', 'I', 'D'};
    void* none = kSentinel;
    // The other way round: the interface is a known one and the class ID is not. Its 16 characters
    // fill the ID exactly, with no terminator.
    tresult r = CallSlot(f, &IPluginFactoryVtbl::createInstance, kNotImplemented, unknownCid, iid(IID_IComponent), &none);
    if (gaveAnyway(v, r, none, "createInstance refuses an unknown class")) {
      v.Fail("createInstance gives an object for a class ID the factory does not have");
    }
    if (components == 0) v.Fail("the factory has no \"Audio Module Class\" class");
    v.Note(Sprintf("%d component and %d controller classes: their interfaces given; unknown classes and interfaces refused with the out pointer nulled",
                   components, controllers));
  });

  rep.Run("reference counts", [&](Verdict& v) {
    // What the instance checks collected becomes this check's verdict. The assignment replaces the
    // whole verdict, so it has to come before anything is added to `v`.
    v = counts;
    uint32_t now = countOf(f);
    // An instance that took a reference to the factory and never gave it back would leave the
    // count above the base, for example 2 where it was 1.
    if (now != factoryBase) v.Fail(Sprintf("the factory's count is %d after the instances were released, was %d", now, factoryBase));
    v.Note("every query and release left the objects' counts where they were; every last release answered 0");
  });

  // The last factory reference goes before ModuleExit, because its release still runs code in the
  // module. ModuleExit then closes the pair opened by the third ModuleEntry.
  uint32_t left = factory.reset();
  (void)left;
  exitFn();
}

}  // namespace tessel::host::cli::check
