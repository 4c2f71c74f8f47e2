#pragma once

// A loaded VST 3 module and its plug-in factory.
//
// Load takes a bundle folder (NAME.vst3, whose module is
// NAME.vst3/Contents/x86_64-linux/NAME.so) or the path of a shared library
// itself. It opens the library with RTLD_NOW | RTLD_LOCAL, requires the three
// entry points ModuleEntry, ModuleExit and GetPluginFactory, calls
// ModuleEntry with the handle and takes the factory's reference. When the
// factory answers IPluginFactory3 it receives the module's host context.
// The module is held by std::shared_ptr: every Instance keeps its module
// loaded. The last owner releases the factory, calls ModuleExit and closes
// the library, in that order.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/core/result.h"
#include "tools/hostlib/host_application.h"
#include "tools/hostlib/ref.h"
#include "tools/hostlib/text.h"

namespace tessel::host {

struct FactoryInfo {
  std::string vendor;
  std::string url;
  std::string email;
  int32_t flags = 0;
};

// One class of the factory. The fields after `name` are present when the
// factory answers IPluginFactory2 (hasInfo2); when it answers
// IPluginFactory3 the name, vendor and versions come from the Unicode
// record.
struct ClassInfo {
  int32_t index = 0;
  ClassID cid{};
  int32_t cardinality = 0;
  std::string category;
  std::string name;
  bool hasInfo2 = false;
  uint32_t classFlags = 0;
  std::string subCategories;
  std::string vendor;
  std::string version;
  std::string sdkVersion;
};

// The path of the shared library a bundle path names: the .so inside a
// bundle folder, or the path itself when it is a file.
Result<std::string> ResolveModulePath(std::string_view path);

class Module {
 public:
  // Loads the module; `host` is the context given to the factory and, by
  // default, to every instance (a new HostApplication when null).
  static Result<std::shared_ptr<Module>> Load(std::string_view path,
                                              Ref<HostApplication> host = nullptr);
  ~Module();

  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The path given to Load, and the shared library opened for it.
  const std::string& Path() const noexcept { return path_; }
  const std::string& LibraryPath() const noexcept { return libraryPath_; }

  vst3::IPluginFactory* Factory() const noexcept { return factory_.get(); }
  // Present when the factory answers them.
  bool HasFactory2() const noexcept { return hasFactory2_; }
  bool HasFactory3() const noexcept { return hasFactory3_; }
  HostApplication& Host() const noexcept { return *host_; }
  const Ref<HostApplication>& HostRef() const noexcept { return host_; }

  Result<FactoryInfo> GetFactoryInfo() const;
  // countClasses, 0 when the factory answers a negative count.
  int32_t ClassCount() const;
  Result<ClassInfo> GetClassInfo(int32_t index) const;
  Result<std::vector<ClassInfo>> GetClasses() const;
  // The first class of a category ("Audio Module Class" by default).
  Result<ClassInfo> FindClass(std::string_view category = vst3::kVstAudioEffectClass) const;

 private:
  Module() = default;

  std::string path_;
  std::string libraryPath_;
  void* handle_ = nullptr;
  bool (*exit_)() = nullptr;
  PluginPtr<vst3::IPluginFactory> factory_;
  bool hasFactory2_ = false;
  bool hasFactory3_ = false;
  Ref<HostApplication> host_;
};

}  // namespace tessel::host
