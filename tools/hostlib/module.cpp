/*
 * Turns a path into an open shared library with a live plug-in factory, then reads the factory's
 * class records. ResolveModulePath finds the library file and Load opens it, runs its entry point
 * and stores the factory. The const getters call through that stored factory each time and cache
 * no records. GetClasses is built on ClassCount and GetClassInfo, and FindClass on GetClasses, so
 * one failing record reaches the caller of either. Failures travel as Result values that name the
 * step.
 */
#include "tools/hostlib/module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>

#include "tessel/core/format.h"
#include "tools/hostlib/errors.h"

namespace tessel::host {

using namespace vst3;

namespace {

// stat follows symbolic links, so a link to a folder counts as a folder.
bool isDirectory(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// The last path element without trailing slashes.
std::string_view baseName(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  // "/p/Stub.vst3/" has lost its slash by now and gives "Stub.vst3". A name with no slash is
  // returned whole.
  size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

}  // namespace

// For "/p/Stub.vst3/" the result is "/p/Stub.vst3/Contents/x86_64-linux/Stub.so".
Result<std::string> ResolveModulePath(std::string_view path) {
  std::string p(path);
  if (p.empty() || !exists(p)) return Unexpected(Errorf("%w: %s", ErrNoSuchBundle, p));
  // Anything that is not a folder is returned unchanged, whatever its extension. Whether it is a
  // library is left for dlopen to decide.
  if (!isDirectory(p)) return p;
  std::string_view name = baseName(p);
  // The suffix is optional: a folder named "Stub" is also searched for Stub.so. The name is a view
  // into p, so p must stay unmodified until rel is built.
  if (name.ends_with(".vst3")) name.remove_suffix(5);
  std::string rel = Sprintf("Contents/x86_64-linux/%s.so", name);
  std::string lib = p;
  if (lib.back() != '/') lib += '/';
  lib += rel;
  if (!exists(lib)) {
    return Unexpected(
        Error::Wrap(Sprintf("no module in bundle %s: %s not found", p, rel), {ErrNoModule}));
  }
  return lib;
}

Result<std::shared_ptr<Module>> Module::Load(std::string_view path, Ref<HostApplication> host) {
  auto lib = ResolveModulePath(path);
  if (!lib) return Unexpected(lib.error());

  std::shared_ptr<Module> m(new Module());
  m->path_ = std::string(path);
  m->libraryPath_ = *lib;
  m->host_ = host ? std::move(host) : MakeRef<HostApplication>();

  ::dlerror();
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call into the plug-in.
  // RTLD_LOCAL keeps this library's symbols from satisfying those of libraries loaded later.
  void* handle = ::dlopen(m->libraryPath_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return Unexpected(Errorf("%w: %s", ErrDlopen, why ? why : "unknown failure"));
  }

  // Closes the library on every early return below. Until the handle moves into the module, the
  // module's own destructor has nothing to close.
  struct Closer {
    void* h;
    ~Closer() {
      if (h) ::dlclose(h);
    }
  } closer{handle};

  void* entry = ::dlsym(handle, "ModuleEntry");
  void* exit = ::dlsym(handle, "ModuleExit");
  void* getFactory = ::dlsym(handle, "GetPluginFactory");
  // Checked in this order, so a library that lacks all three is reported as missing ModuleEntry.
  // No plug-in entry point runs until all three are found.
  for (auto [sym, name] : {std::pair{entry, "ModuleEntry"}, std::pair{exit, "ModuleExit"},
                           std::pair{getFactory, "GetPluginFactory"}}) {
    if (sym == nullptr) {
      return Unexpected(
          Error::Wrap(Sprintf("no %s in %s", name, m->libraryPath_), {ErrMissingEntryPoint}));
    }
  }

  auto moduleEntry = reinterpret_cast<bool (*)(void*)>(entry);
  auto moduleExit = reinterpret_cast<bool (*)()>(exit);
  auto getPluginFactory = reinterpret_cast<IPluginFactory* (*)()>(getFactory);

  // A failed entry is not paired with ModuleExit; only the library is closed.
  if (!moduleEntry(handle)) {
    return Unexpected(
        Error::Wrap(Sprintf("ModuleEntry failed in %s", m->libraryPath_), {ErrModuleEntry}));
  }
  IPluginFactory* factory = getPluginFactory();
  // A factory object with a null function table is refused as well, since later calls go through
  // that table.
  if (factory == nullptr || factory->lpVtbl == nullptr) {
    // ModuleEntry has succeeded but exit_ is not set yet, so the exit call is made by hand. It
    // must run before the return, where closer unloads the code.
    moduleExit();
    return Unexpected(ErrNoFactory);
  }

  // From here on the module's destructor undoes everything.
  m->handle_ = std::exchange(closer.h, nullptr);
  m->exit_ = moduleExit;
  m->factory_ = PluginPtr<IPluginFactory>::Adopt(factory);

  // Only the yes or no is kept; the getters query the interface again when they need it.
  m->hasFactory2_ = static_cast<bool>(m->factory_.Query<IPluginFactory2>(IID_IPluginFactory2));
  if (auto f3 = m->factory_.Query<IPluginFactory3>(IID_IPluginFactory3)) {
    m->hasFactory3_ = true;
    // The result is ignored, so a factory that declines the context still loads.
    CallSlot(f3.get(), &IPluginFactory3Vtbl::setHostContext, kNotImplemented, m->host_->Unknown());
  }
  return m;
}

// The factory's code lives in the library, so it must be released before dlclose. host_ is
// destroyed after this body, so the context given to the factory is still held while the factory
// shuts down. A module that Load abandoned early has null exit_ and handle_ and skips both steps.
Module::~Module() {
  factory_.reset();
  if (exit_) exit_();
  if (handle_) ::dlclose(handle_);
}

Result<FactoryInfo> Module::GetFactoryInfo() const {
  PFactoryInfo info{};
  tresult r = CallSlot(factory_.get(), &IPluginFactoryVtbl::getFactoryInfo, kNotImplemented, &info);
  if (r != kResultOk) return Unexpected(CallError("get factory info", r));
  return FactoryInfo{FromChar8(info.vendor), FromChar8(info.url), FromChar8(info.email),
                     info.flags};
}

int32_t Module::ClassCount() const {
  int32_t n = CallSlot(factory_.get(), &IPluginFactoryVtbl::countClasses, 0);
  return n < 0 ? 0 : n;
}

// Starts from the basic record, which must succeed, and then overlays the richer ones. The index,
// class ID, cardinality and category come from the basic record alone.
Result<ClassInfo> Module::GetClassInfo(int32_t index) const {
  PClassInfo info{};
  tresult r =
      CallSlot(factory_.get(), &IPluginFactoryVtbl::getClassInfo, kNotImplemented, index, &info);
  if (r != kResultOk) return Unexpected(CallError(Sprintf("get class info %d", index), r));
  ClassInfo c;
  c.index = index;
  c.cid = ToClassID(info.cid);
  c.cardinality = info.cardinality;
  c.category = FromChar8(info.category);
  c.name = FromChar8(info.name);

  // A failure here is not an error: the extra fields stay empty and hasInfo2 stays false.
  if (hasFactory2_) {
    auto f2 = factory_.Query<IPluginFactory2>(IID_IPluginFactory2);
    PClassInfo2 i2{};
    if (CallSlot(f2.get(), &IPluginFactory2Vtbl::getClassInfo2, kNotImplemented, index, &i2) ==
        kResultOk) {
      c.hasInfo2 = true;
      c.classFlags = i2.classFlags;
      c.subCategories = FromChar8(i2.subCategories);
      c.vendor = FromChar8(i2.vendor);
      c.version = FromChar8(i2.version);
      c.sdkVersion = FromChar8(i2.sdkVersion);
    }
  }
  // Runs last so that its Unicode text replaces what the earlier records gave. If the call fails,
  // those earlier values stand.
  if (hasFactory3_) {
    auto f3 = factory_.Query<IPluginFactory3>(IID_IPluginFactory3);
    PClassInfoW iw{};
    if (CallSlot(f3.get(), &IPluginFactory3Vtbl::getClassInfoUnicode, kNotImplemented, index,
                 &iw) == kResultOk) {
      c.hasInfo2 = true;
      c.classFlags = iw.classFlags;
      c.name = FromUTF16(iw.name);
      c.subCategories = FromChar8(iw.subCategories);
      c.vendor = FromUTF16(iw.vendor);
      c.version = FromUTF16(iw.version);
      c.sdkVersion = FromUTF16(iw.sdkVersion);
    }
  }
  return c;
}

// All or nothing: the first class that cannot be read discards those already collected.
Result<std::vector<ClassInfo>> Module::GetClasses() const {
  std::vector<ClassInfo> out;
  int32_t n = ClassCount();
  for (int32_t i = 0; i < n; ++i) {
    auto c = GetClassInfo(i);
    if (!c) return Unexpected(c.error());
    out.push_back(std::move(*c));
  }
  return out;
}

// Every class is read before the comparison starts, so an unreadable class fails the search even
// when an earlier one matches. The category must match exactly, including case.
Result<ClassInfo> Module::FindClass(std::string_view category) const {
  auto classes = GetClasses();
  if (!classes) return Unexpected(classes.error());
  for (ClassInfo& c : *classes) {
    if (c.category == category) return std::move(c);
  }
  return Unexpected(Errorf("%w: no %q class in %s", ErrNoClass, category, libraryPath_));
}

}  // namespace tessel::host
