// tessel-host info BUNDLE: the factory, its classes, and for every audio
// effect class the buses and parameters of a fresh instance.

#include <dlfcn.h>

#include <cstdio>

#include "tessel/core/format.h"
#include "tools/hostlib/errors.h"
#include "tools/tessel-host/args.h"
#include "tools/tessel-host/commands.h"

namespace tessel::host::cli {

using namespace vst3;

// Loads the bundle, then pins its library: with RTLD_NODELETE set, the plug-in's code stays mapped
// until the process ends, even once the last Module reference is gone. RTLD_NOLOAD makes dlopen
// find the loaded copy or give null, and a null handle skips the pinning without failing the load.
Result<std::shared_ptr<Module>> LoadModule(const std::string& bundle) {
  auto module = Module::Load(bundle);
  if (!module) return module;
  // Sets RTLD_NODELETE on the library already loaded; the handle it gives
  // is only a second reference, closed at once.
  if (void* h = ::dlopen((*module)->LibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) {
    ::dlclose(h);
  }
  return module;
}

// The module moves into the Effect beside the class record, so whoever holds the class also holds
// the library it came from.
Result<Effect> LoadEffect(const std::string& bundle) {
  auto module = LoadModule(bundle);
  if (!module) return Unexpected(module.error());
  auto cls = (*module)->FindClass(kVstAudioEffectClass);
  if (!cls) return Unexpected(cls.error());
  return Effect{std::move(*module), std::move(*cls)};
}

// An index counts over all of the factory's classes, not just the audio effects, so it matches the
// numbers Info prints. The category is therefore checked afterwards, and the index of, say, a
// controller class is refused by name. Without an index the choice is left to FindClass.
Result<ClassInfo> ChooseClass(const Module& module, std::optional<int64_t> index) {
  if (!index) return module.FindClass(kVstAudioEffectClass);
  auto classes = module.GetClasses();
  if (!classes) return Unexpected(classes.error());
  // With three classes, 0 to 2 pass and 3 is reported as outside "0 to 2". Negative values are
  // stopped here too, so the cast to size_t below sees only valid positions.
  if (*index < 0 || *index >= static_cast<int64_t>(classes->size())) {
    // An empty list gets its own message, because size - 1 would print the range as "0 to -1".
    if (classes->empty()) return Unexpected(Errorf("--class %d: the bundle has no classes", *index));
    return Unexpected(Errorf("--class %d: out of range, the bundle's classes are 0 to %d", *index,
                             static_cast<int64_t>(classes->size()) - 1));
  }
  ClassInfo& cls = (*classes)[static_cast<size_t>(*index)];
  if (cls.category != kVstAudioEffectClass) {
    return Unexpected(Errorf("--class %d: %q is of category %q, not %q", *index, cls.name, cls.category,
                             kVstAudioEffectClass));
  }
  // cls refers into the local vector, which dies on return. A plain return of the reference would
  // copy the record; the move takes its strings along.
  return std::move(cls);
}

// Puts the class name in front of a failure, so callers return the error as it is.
Result<std::unique_ptr<Instance>> NewInstance(const Effect& e) {
  auto in = Instance::Create(e.module, e.cls.cid);
  if (!in) return Unexpected(Errorf("%s: %w", e.cls.name, in.error()));
  return in;
}

// An empty Error means the ID was found. Process and State check their --set and --automate IDs
// with this before processing starts, so a mistyped ID fails before an output file is created.
Error CheckParameter(const std::vector<ParamDesc>& params, ParamID id) {
  for (const ParamDesc& p : params) {
    if (p.id == id) return {};
  }
  return Errorf("the plug-in has no parameter with ID %d", id);
}

namespace {

// fputs takes the text literally, so a percent sign in a plug-in's name is not read as a format.
void print(const std::string& s) { std::fputs(s.c_str(), stdout); }

// Builds a comma-separated list in table order: kCanAutomate with kIsBypass gives "automatable,
// bypass". Bits outside the table add nothing, so "none" can also stand for a non-zero value; the
// hex number printed beside it shows those bits.
std::string flagNames(int32_t flags) {
  static constexpr struct {
    int32_t bit;
    const char* name;
  } kNames[] = {
      {ParameterInfo::kCanAutomate, "automatable"},
      {ParameterInfo::kIsReadOnly, "read-only"},
      {ParameterInfo::kIsWrapAround, "wrap-around"},
      {ParameterInfo::kIsList, "list"},
      {ParameterInfo::kIsHidden, "hidden"},
      {ParameterInfo::kIsProgramChange, "program-change"},
      {ParameterInfo::kIsBypass, "bypass"},
  };
  std::string out;
  for (const auto& n : kNames) {
    if (flags & n.bit) {
      if (!out.empty()) out += ", ";
      out += n.name;
    }
  }
  return out.empty() ? "none" : out;
}

// A failed text conversion becomes part of the line rather than an error, so one such parameter
// does not end the listing.
std::string valueWithText(const Instance& in, ParamID id, double v) {
  auto text = in.GetValueText(id, v);
  return text ? Sprintf("%v %q", v, *text) : Sprintf("%v (no text: %s)", v, text.error().Message());
}

// Goes through audio inputs, audio outputs, event inputs and event outputs in that order. A
// failing GetBuses ends the listing with its error, after the earlier groups have been printed.
Error printBuses(const Instance& in) {
  for (MediaType type : {kAudio, kEvent}) {
    for (BusDirection dir : {kInput, kOutput}) {
      auto buses = in.GetBuses(type, dir);
      if (!buses) return buses.error();
      print(Sprintf("  %s %s buses: %d\n", type == kAudio ? "audio" : "event",
                    dir == kInput ? "input" : "output", static_cast<int32_t>(buses->size())));
      for (size_t i = 0; i < buses->size(); ++i) {
        const BusDesc& b = (*buses)[i];
        std::string line = Sprintf("    %d %q: %d channels, %s", static_cast<int32_t>(i), b.name,
                                   b.channelCount, b.busType == kMain ? "main" : "aux");
        if (b.flags & BusInfo::kDefaultActive) line += ", active by default";
        if (type == kAudio) {
          // Speaker arrangements belong to audio buses only. If the query fails, the line is
          // printed without one.
          if (auto arr = in.GetBusArrangement(dir, static_cast<int32_t>(i))) {
            line += Sprintf(", arrangement 0x%X", *arr);
          }
        }
        print(line + "\n");
      }
    }
  }
  return {};
}

// Having no controller is a valid result here, not an error: it is printed and the caller goes on
// to the editor.
Error printParameters(const Instance& in) {
  if (!in.Controller()) {
    print("  parameters: no edit controller\n");
    return {};
  }
  auto params = in.GetParameters();
  if (!params) return params.error();
  print(Sprintf("  parameters: %d\n", static_cast<int32_t>(params->size())));
  for (const ParamDesc& p : *params) {
    print(Sprintf("    id %d %q\n", p.id, p.title));
    print(Sprintf("      short title %q, units %q, step count %d, unit %d\n", p.shortTitle, p.units,
                  p.stepCount, p.unitId));
    print(Sprintf("      flags 0x%08X (%s)\n", static_cast<uint32_t>(p.flags), flagNames(p.flags)));
    print(Sprintf("      default %s\n", valueWithText(in, p.id, p.defaultNormalized)));
    print(Sprintf("      current %s\n", valueWithText(in, p.id, in.GetNormalized(p.id))));
  }
  return {};
}

// Whether the instance has an editor view, its size and whether it scales
// and resizes. The view is released again without being attached.
void printEditor(const Instance& in) {
  IEditController* ec = in.Controller();
  // No controller and a controller that returns no view are reported alike, as no editor.
  IPlugView* view = ec ? ec->lpVtbl->createView(ec, ViewType::kEditor) : nullptr;
  if (!view) {
    print("  editor: none\n");
    return;
  }
  // Takes over the reference that createView returned, so the view is released when this function
  // returns.
  auto owned = PluginPtr<IPlugView>::Adopt(view);
  ViewRect r{};
  // The rectangle holds edges, not a size: left 100 and right 900 make a width of 800. A failed
  // getSize only changes the text.
  std::string size = view->lpVtbl->getSize(view, &r) == kResultOk
                         ? Sprintf("%d × %d", r.right - r.left, r.bottom - r.top)
                         : std::string("size unknown");
  // Only the presence of the interface is tested; no scale factor is sent to the view.
  const bool scales = static_cast<bool>(owned.Query<IPlugViewContentScaleSupport>(IID_IPlugViewContentScaleSupport));
  const bool resizes = view->lpVtbl->canResize(view) == kResultOk;
  const bool x11 = view->lpVtbl->isPlatformTypeSupported(view, kPlatformTypeX11EmbedWindowID) == kResultOk;
  print(Sprintf("  editor: %s, %s, %s%s\n", size, scales ? "scales" : "does not scale",
                resizes ? "resizable" : "fixed size", x11 ? "" : ", no X11 embedding"));
}

}  // namespace

// Prints as it goes, so a failure part way leaves the earlier lines on standard output and returns
// the error to main, which flushes them before writing its message.
Error Info(std::span<const std::string> argv) {
  auto args = Parse(argv, {});
  if (!args) return args.error();
  if (args->positional.size() != 1) return Error::New("info: want BUNDLE");
  auto module = LoadModule(args->positional[0]);
  if (!module) return module.error();
  const std::shared_ptr<Module>& m = *module;

  print(Sprintf("module %s\n", m->LibraryPath()));
  auto fi = m->GetFactoryInfo();
  if (!fi) return fi.error();
  print(Sprintf("factory: vendor %q, url %q, email %q, flags 0x%X%s\n", fi->vendor, fi->url,
                fi->email, static_cast<uint32_t>(fi->flags),
                (fi->flags & PFactoryInfo::kUnicode) ? " (unicode)" : ""));
  print(Sprintf("factory interfaces: IPluginFactory%s%s\n",
                m->HasFactory2() ? ", IPluginFactory2" : "",
                m->HasFactory3() ? ", IPluginFactory3" : ""));

  auto classes = m->GetClasses();
  if (!classes) return classes.error();
  print(Sprintf("classes: %d\n", static_cast<int32_t>(classes->size())));
  for (const ClassInfo& c : *classes) {
    print(Sprintf("  %d %q\n", c.index, c.name));
    // kManyInstances is a marker rather than a count, hence the word in place of the number.
    print(Sprintf("    category %q, cardinality %s\n", c.category,
                  c.cardinality == PClassInfo::kManyInstances ? std::string("many")
                                                              : Sprintf("%d", c.cardinality)));
    print(Sprintf("    class ID %s\n", FormatClassID(c.cid)));
    // A plain PClassInfo has no sub-categories, vendor or version, so these are printed only when
    // hasInfo2 is set.
    if (c.hasInfo2) {
      print(Sprintf("    sub-categories %q, vendor %q, version %q, SDK %q, flags 0x%X\n",
                    c.subCategories, c.vendor, c.version, c.sdkVersion, c.classFlags));
    }
  }

  // A second pass, so that the whole class list is out before an instance is created. Each
  // instance lives for one turn of the loop and is destroyed before the next class gets its own;
  // the first failure ends the command.
  for (const ClassInfo& c : *classes) {
    if (c.category != kVstAudioEffectClass) continue;
    auto in = NewInstance(Effect{m, c});
    if (!in) return in.error();
    print(Sprintf("instance of %q: %s\n", c.name,
                  (*in)->IsSingleComponent() ? "single component"
                  : (*in)->Controller() ? ((*in)->IsConnected() ? "separate controller, connected"
                                                                : "separate controller")
                                        : "no edit controller"));
    if (Error err = printBuses(**in)) return Errorf("%s: %w", c.name, err);
    if (Error err = printParameters(**in)) return Errorf("%s: %w", c.name, err);
    printEditor(**in);
  }
  return {};
}

}  // namespace tessel::host::cli
