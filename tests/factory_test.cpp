// The module's front door as a host sees it: factory information, the class
// list and instance creation.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "tessel/core/md5.h"
#include "tests/support/bundles.h"

namespace tessel {
namespace {

using namespace vst3;
using testing::Lumavox;
using testing::Probe;

// The view points into the id's own bytes and copies nothing, so it must not outlive the id.
const char* iid(const IID& id) { return reinterpret_cast<const char*>(id.data()); }

// The identifier a host stores for the class: MD5 of the class's identifier
// string with the version-4 and variant bits set.
std::array<uint8_t, 16> expectedClassID(std::string_view idString) {
  MD5Digest d = md5(idString);
  // Byte 6 keeps its low half and gets 4 as its high half (0xAB becomes 0x4B); byte 8 keeps its
  // low six bits under the top bits 10 (0xFF becomes 0xBF). The other fourteen bytes stay as MD5
  // made them.
  d[6] = (d[6] & 0x0F) | 0x40;
  d[8] = (d[8] & 0x3F) | 0x80;
  return d;
}

// Covers the bytes from `from` up to but not including `width`, and is true for an empty range.
// Called with a text's length, it checks the terminator and the padding after it, which a string
// comparison never looks at.
bool zeroFrom(const char* field, size_t from, size_t width) {
  for (size_t i = from; i < width; ++i) {
    if (field[i] != 0) return false;
  }
  return true;
}

TEST(Factory, ReportsTheProductsVendorAndUnicodeFlag) {
  IPluginFactory* f = Lumavox()->Factory();
  PFactoryInfo info;
  // The fill makes any byte the call leaves unwritten show up as nonzero in the checks below.
  std::memset(&info, 0x55, sizeof info);
  ASSERT_EQ(f->lpVtbl->getFactoryInfo(f, &info), kResultOk);
  EXPECT_STREQ(info.vendor, "Quorlan");
  EXPECT_TRUE(zeroFrom(info.vendor, 7, sizeof info.vendor));
  EXPECT_TRUE(zeroFrom(info.url, 0, sizeof info.url));
  EXPECT_TRUE(zeroFrom(info.email, 0, sizeof info.email));
  // The whole field is compared, so any flag beside the Unicode bit (1 << 4) fails too.
  EXPECT_EQ(info.flags, 16);
  EXPECT_EQ(f->lpVtbl->getFactoryInfo(f, nullptr), kInvalidArgument);
}

TEST(Factory, ListsTheOneClassWithItsDerivedIdentifier) {
  IPluginFactory* f = Lumavox()->Factory();
  EXPECT_EQ(f->lpVtbl->countClasses(f), 1);
  PClassInfo info;
  std::memset(&info, 0x55, sizeof info);
  ASSERT_EQ(f->lpVtbl->getClassInfo(f, 0, &info), kResultOk);
  auto want = expectedClassID("com.quorlan.lumavox");
  // The identifier is 16 raw bytes that may include zeros, hence memcmp and not a string
  // comparison.
  EXPECT_EQ(std::memcmp(info.cid, want.data(), 16), 0);
  EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
  EXPECT_STREQ(info.category, "Audio Module Class");
  // "Audio Module Class" is 18 characters long, so the check starts at its terminator.
  EXPECT_TRUE(zeroFrom(info.category, 18, sizeof info.category));
  EXPECT_STREQ(info.name, "Lumavox");
  EXPECT_TRUE(zeroFrom(info.name, 7, sizeof info.name));

  // With one class, 1 is the first index past the end. The struct is filled again each round,
  // since the refusal before it should have left it all zero.
  for (int32_t index : {1, -1, 1000}) {
    std::memset(&info, 0x55, sizeof info);
    EXPECT_EQ(f->lpVtbl->getClassInfo(f, index, &info), kResultFalse) << index;
    EXPECT_TRUE(zeroFrom(reinterpret_cast<const char*>(&info), 0, sizeof info)) << index;
  }
  EXPECT_EQ(f->lpVtbl->getClassInfo(f, 0, nullptr), kInvalidArgument);
}

TEST(Factory, AnswersOnlyItsOwnInterfaces) {
  IPluginFactory* f = Lumavox()->Factory();
  struct Case {
    const IID* id;
    tresult want;
  } cases[] = {{&IID_FUnknown, kResultOk},
               {&IID_IPluginFactory, kResultOk},
               {&IID_IPluginFactory2, kNoInterface},
               {&IID_IPluginFactory3, kNoInterface},
               {&IID_IComponent, kNoInterface}};
  for (const Case& c : cases) {
    // Starting from a non-null pointer shows that a refusal writes null itself.
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(f->lpVtbl->queryInterface(f, iid(*c.id), &obj), c.want);
    if (c.want == kResultOk) {
      EXPECT_EQ(obj, f);
      // A successful query adds a reference to the factory, which is given back here so that the
      // count ends where it began.
      f->lpVtbl->release(f);
    } else {
      EXPECT_EQ(obj, nullptr);
    }
  }
  void* obj = nullptr;
  EXPECT_EQ(f->lpVtbl->queryInterface(f, nullptr, &obj), kInvalidArgument);
  EXPECT_EQ(f->lpVtbl->queryInterface(f, iid(IID_FUnknown), nullptr), kInvalidArgument);
}

TEST(Factory, CreateInstance) {
  IPluginFactory* f = Lumavox()->Factory();
  auto cid = expectedClassID("com.quorlan.lumavox");
  const char* c = reinterpret_cast<const char*>(cid.data());
  auto wrongByte = cid;
  // One flipped bit in the last byte leaves the first fifteen equal, so a comparison that stops
  // short would accept this identifier.
  wrongByte[15] ^= 1;

  // Kept apart from the table below, whose loop always passes a place for the result.
  EXPECT_EQ(f->lpVtbl->createInstance(f, c, iid(IID_IComponent), nullptr), kInvalidArgument);
  struct Case {
    const char* cid;
    const char* iid;
    tresult want;
  } refusals[] = {
      {nullptr, iid(IID_IComponent), kInvalidArgument},
      {c, nullptr, kInvalidArgument},
      {reinterpret_cast<const char*>(wrongByte.data()), iid(IID_IComponent), kNoInterface},
      {c, iid(IID_IPlugView), kNoInterface},
      {c, iid(IID_IConnectionPoint), kNoInterface},
  };
  for (const Case& r : refusals) {
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(f->lpVtbl->createInstance(f, r.cid, r.iid, &obj), r.want);
    EXPECT_EQ(obj, nullptr);
  }

  // Each successful creation leaves exactly the caller's reference.
  for (const IID* face : {&IID_IComponent, &IID_IAudioProcessor, &IID_IEditController}) {
    void* obj = nullptr;
    ASSERT_EQ(f->lpVtbl->createInstance(f, c, iid(*face), &obj), kResultOk);
    // Every VST 3 interface begins with FUnknown's three functions, so the counting calls work
    // through whichever one came back.
    auto* unknown = static_cast<FUnknown*>(obj);
    // addRef returning 2 proves the count was 1 on arrival. The two releases then bring it to 0,
    // after which the pointer must not be used.
    EXPECT_EQ(unknown->lpVtbl->addRef(unknown), 2u);
    EXPECT_EQ(unknown->lpVtbl->release(unknown), 1u);
    EXPECT_EQ(unknown->lpVtbl->release(unknown), 0u);
  }
}

TEST(Factory, AFailedQueryDestroysTheNewInstance) {
  IPluginFactory* f = Probe()->Factory();
  PClassInfo info{};
  ASSERT_EQ(f->lpVtbl->getClassInfo(f, 0, &info), kResultOk);
  void* obj = nullptr;
  // The class identifier is valid and only the interface is refused, so an instance is made before
  // the query fails. The caller gets no pointer to release, which leaves the cleanup to the
  // factory.
  ASSERT_EQ(f->lpVtbl->createInstance(f, info.cid, iid(IID_IPlugView), &obj), kNoInterface);
  probe::Instance* ctl = testing::ProbeInstance(*Probe());
  ASSERT_NE(ctl, nullptr);
  // The counters are read after the instance has gone. Exactly 1 rules out both a leak and a
  // second teardown.
  EXPECT_EQ(ctl->destroyed.load(), 1);
  EXPECT_EQ(ctl->terminateCalls.load(), 1);  // the final release terminated it
}

TEST(Factory, ModulesBuiltFromTheFrameworkKeepToThemselves) {
  // Make Lumavox's symbols global; the probe must still answer with its own.
  void* h = dlopen(Lumavox()->LibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
  // RTLD_NOLOAD loads nothing: null here would mean that the library is not loaded under this path
  // and that no symbols were made global.
  ASSERT_NE(h, nullptr);
  auto probeInfo = Probe()->GetFactoryInfo();
  ASSERT_TRUE(probeInfo.has_value());
  // The two vendors differ, so a call that crossed into the other module's code or data would show
  // in the text.
  EXPECT_EQ(probeInfo->vendor, "Tessel Tests");
  auto lumavoxInfo = Lumavox()->GetFactoryInfo();
  EXPECT_EQ(lumavoxInfo->vendor, "Quorlan");
  auto probeClass = Probe()->GetClassInfo(0);
  EXPECT_EQ(probeClass->name, "Tessel Probe");
  // Balances the dlopen above, which took one more reference to a library that was already loaded.
  dlclose(h);
}

}  // namespace
}  // namespace tessel
