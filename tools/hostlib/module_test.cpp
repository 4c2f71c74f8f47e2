/*
 * Drives ResolveModulePath and Module::Load against a scratch folder and small stub libraries
 * whose paths come from TESSEL_STUB macros. Each stub stops Load at a different step, so the error
 * kind shows how far loading went. Every Load here is expected to fail; path resolution is also
 * checked for success.
 */
#include "tools/hostlib/module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tools/hostlib/errors.h"

namespace tessel::host {
namespace {

namespace fs = std::filesystem;

// A scratch folder removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the X characters in place, so it needs a writable string.
    std::string tmpl = (fs::temp_directory_path() / "hostlib-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(Module, LoadErrors) {
  TempDir tmp;
  // The bundle folder exists but holds no library, which separates ErrNoModule from
  // ErrNoSuchBundle.
  fs::create_directories(tmp.path() / "Empty.vst3" / "Contents");
  std::string notElf = (tmp.path() / "text.so").string();
  {
    // A plain text file passes ResolveModulePath, so the refusal has to come from dlopen.
    std::FILE* f = std::fopen(notElf.c_str(), "w");
    std::fputs("not a library\n", f);
    std::fclose(f);
  }
  std::string missing = (tmp.path() / "Missing.vst3").string();
  std::string empty = (tmp.path() / "Empty.vst3").string();

  // The cases follow the order of Load's checks, from a missing path to a null factory.
  struct Case {
    std::string path;
    const ErrorKind* kind;
    std::string message;  // exact, or a prefix when it ends with '*'
  } cases[] = {
      {missing, &ErrNoSuchBundle, "no such bundle: " + missing},
      {"", &ErrNoSuchBundle, "no such bundle: "},
      {empty, &ErrNoModule,
       "no module in bundle " + empty + ": Contents/x86_64-linux/Empty.so not found"},
      {notElf, &ErrDlopen, "dlopen: " + notElf + "*"},
      {TESSEL_STUB_NO_ENTRY, &ErrMissingEntryPoint,
       std::string("no ModuleEntry in ") + TESSEL_STUB_NO_ENTRY},
      {TESSEL_STUB_NO_FACTORY, &ErrMissingEntryPoint,
       std::string("no GetPluginFactory in ") + TESSEL_STUB_NO_FACTORY},
      {TESSEL_STUB_ENTRY_FAILS, &ErrModuleEntry,
       std::string("ModuleEntry failed in ") + TESSEL_STUB_ENTRY_FAILS},
      {TESSEL_STUB_NULL_FACTORY, &ErrNoFactory, "GetPluginFactory returned null"},
  };
  for (const Case& c : cases) {
    auto m = Module::Load(c.path);
    ASSERT_FALSE(m.has_value()) << c.path;
    const Error& err = m.error();
    EXPECT_TRUE(err.Is(*c.kind)) << err.Message();
    // The rest of a dlopen message is the system loader's own text, so only the part before the
    // star is compared.
    if (c.message.ends_with('*')) {
      EXPECT_TRUE(err.Message().starts_with(c.message.substr(0, c.message.size() - 1)))
          << err.Message();
    } else {
      EXPECT_EQ(err.Message(), c.message);
    }
  }
}

// A bundle folder leads to Contents/x86_64-linux/NAME.so, with or without a
// trailing slash; the module found there is loaded (and here refuses).
TEST(Module, BundleLayout) {
  TempDir tmp;
  fs::path dir = tmp.path() / "Stub.vst3" / "Contents" / "x86_64-linux";
  fs::create_directories(dir);
  // The copy is named after the bundle, because the folder name without .vst3 decides which .so is
  // looked for.
  fs::copy_file(TESSEL_STUB_NULL_FACTORY, dir / "Stub.so");
  std::string bundle = (tmp.path() / "Stub.vst3").string();
  for (const std::string& path : {bundle, bundle + "/"}) {
    auto lib = ResolveModulePath(path);
    ASSERT_TRUE(lib.has_value()) << lib.error().Message();
    // Compares the files themselves, so differences in how the path is spelled do not matter.
    EXPECT_TRUE(fs::equivalent(*lib, dir / "Stub.so"));
    auto m = Module::Load(path);
    ASSERT_FALSE(m.has_value());
    // Load reaches this error only after the library opened and ModuleEntry returned true, so it
    // proves that the bundled file was really loaded.
    EXPECT_TRUE(m.error().Is(ErrNoFactory)) << m.error().Message();
  }
  // A plain file is taken as the library itself.
  auto lib = ResolveModulePath(TESSEL_STUB_NO_ENTRY);
  ASSERT_TRUE(lib.has_value());
  EXPECT_EQ(*lib, TESSEL_STUB_NO_ENTRY);
}

}  // namespace
}  // namespace tessel::host
