// What needs a module nobody has touched yet: handle numbering and the
// factory's lifetime. This binary loads the bundle itself, once, with no
// host library in between.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "tessel/vst3/abi.h"

namespace tessel {
namespace {

using namespace vst3;

const char* iid(const IID& id) { return reinterpret_cast<const char*>(id.data()); }

class RawModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string so = std::string(TESSEL_LUMAVOX_BUNDLE) + "/Contents/x86_64-linux/Lumavox.so";
    handle_ = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  template <class F>
  static F sym(const char* name) {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  static void* handle_;
};
void* RawModule::handle_ = nullptr;

TEST_F(RawModule, EntryFunctionsAndTheFactoryLifetime) {
  auto entry = sym<bool (*)(void*)>("ModuleEntry");
  auto exit = sym<bool (*)()>("ModuleExit");
  auto get = sym<IPluginFactory* (*)()>("GetPluginFactory");
  ASSERT_TRUE(entry && exit && get);
  EXPECT_TRUE(entry(handle_));
  EXPECT_TRUE(entry(nullptr));

  IPluginFactory* a = get();
  IPluginFactory* b = get();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->lpVtbl->addRef(a), 3u);
  EXPECT_EQ(a->lpVtbl->release(a), 2u);
  EXPECT_EQ(b->lpVtbl->release(b), 1u);
  EXPECT_EQ(a->lpVtbl->release(a), 0u);  // freed; the next call builds a new one
  IPluginFactory* c = get();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->lpVtbl->addRef(c), 2u);  // a fresh object with one reference
  c->lpVtbl->release(c);
  EXPECT_EQ(c->lpVtbl->countClasses(c), 1);
  EXPECT_TRUE(exit());
  // ModuleExit releases nothing: the factory still works.
  EXPECT_EQ(c->lpVtbl->countClasses(c), 1);
  c->lpVtbl->release(c);
}

TEST_F(RawModule, HandlesCountUpAndAreNeverReused) {
  auto get = sym<IPluginFactory* (*)()>("GetPluginFactory");
  auto busCount = sym<int32_t (*)(uintptr_t, int32_t, int32_t)>("FwComponentGetBusCount");
  IPluginFactory* f = get();
  PClassInfo info{};
  ASSERT_EQ(f->lpVtbl->getClassInfo(f, 0, &info), kResultOk);
  auto create = [&] {
    void* obj = nullptr;
    EXPECT_EQ(f->lpVtbl->createInstance(f, info.cid, iid(IID_IComponent), &obj), kResultOk);
    return static_cast<IComponent*>(obj);
  };
  // Lumavox answers one audio output bus on any live handle.
  IComponent* first = create();
  IComponent* second = create();
  EXPECT_EQ(busCount(1, kAudio, kOutput), 1);
  EXPECT_EQ(busCount(2, kAudio, kOutput), 1);
  EXPECT_EQ(busCount(3, kAudio, kOutput), 0);
  EXPECT_EQ(busCount(0, kAudio, kOutput), 0);
  first->lpVtbl->release(first);
  second->lpVtbl->release(second);
  EXPECT_EQ(busCount(1, kAudio, kOutput), 0);
  EXPECT_EQ(busCount(2, kAudio, kOutput), 0);
  IComponent* third = create();
  EXPECT_EQ(busCount(3, kAudio, kOutput), 1);
  EXPECT_EQ(busCount(1, kAudio, kOutput), 0);
  third->lpVtbl->release(third);
  EXPECT_EQ(busCount(uintptr_t(1) << 40, kAudio, kOutput), 0);  // far beyond the table
  f->lpVtbl->release(f);
}

}  // namespace
}  // namespace tessel
