/*
 * Exercises the host application, message and attribute list mostly through their function tables,
 * as a plug-in reaches them, and compares the answers with what the C++ side of the same object
 * reports. The tables hold plain functions with no implicit this, so a call names the object
 * twice: to find the table and as first argument. Tests share no objects, which lets them assert
 * absolute reference counts and sizes: a fresh object counts one, the reference its Ref holds.
 * Output variables are often preset to a recognisable value, so that a call which leaves them
 * alone can be told from one that clears them.
 */
#include "tools/hostlib/host_application.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tessel::host {
namespace {

using namespace vst3;

const char* id(const IID& iid) { return reinterpret_cast<const char*>(iid.data()); }
// createInstance takes its IDs as mutable char pointers, while queryInterface takes const ones,
// hence the two helpers. The result points into the IID passed in and is valid only as long as
// that lives.
char* mid(IID& iid) { return reinterpret_cast<char*>(iid.data()); }

// ---------------------------------------------------------------------------
// HostApplication

TEST(HostApplication, Name) {
  auto host = MakeRef<HostApplication>();
  char16_t name[128];
  // With no zero in the buffer beforehand, the comparison below can only succeed if getName writes
  // the terminator itself.
  std::memset(name, 0xFF, sizeof name);
  IHostApplication* h = host->Iface();
  ASSERT_EQ(h->lpVtbl->getName(h, name), kResultOk);
  EXPECT_EQ(std::u16string(name), u"tessel-host");
  EXPECT_EQ(h->lpVtbl->getName(h, nullptr), kInvalidArgument);
}

TEST(HostApplication, CreateInstance) {
  struct Case {
    const char* what;
    IID cid;
    IID iid;
    tresult want;
  } cases[] = {
      {"message", IID_IMessage, IID_IMessage, kResultOk},
      {"message as FUnknown", IID_IMessage, IID_FUnknown, kResultOk},
      {"attribute list", IID_IAttributeList, IID_IAttributeList, kResultOk},
      {"message class, list interface", IID_IMessage, IID_IAttributeList, kNoInterface},
      {"unknown class", IID_IBStream, IID_IBStream, kNoInterface},
  };
  // The reference can't be const, because mid() needs mutable IDs.
  for (Case& c : cases) {
    auto host = MakeRef<HostApplication>();
    IHostApplication* h = host->Iface();
    int sentinel = 0;
    // Starts non-null, so the null check after a refused request proves that createInstance
    // cleared the pointer.
    void* obj = &sentinel;
    EXPECT_EQ(h->lpVtbl->createInstance(h, mid(c.cid), mid(c.iid), &obj), c.want) << c.what;
    if (c.want != kResultOk) {
      EXPECT_EQ(obj, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(obj, nullptr) << c.what;
    auto* unknown = static_cast<FUnknown*>(obj);
    // The new object carries exactly the caller's reference.
    EXPECT_EQ(unknown->lpVtbl->addRef(unknown), 2u) << c.what;
    EXPECT_EQ(unknown->lpVtbl->release(unknown), 1u) << c.what;
    // queryInterface adds a reference, taking the count from 1 to 2. The two releases that follow
    // bring it to 1 and then 0, after which obj and again both dangle.
    void* again = nullptr;
    EXPECT_EQ(unknown->lpVtbl->queryInterface(unknown, id(c.cid), &again), kResultOk) << c.what;
    EXPECT_EQ(again, obj) << c.what;
    unknown->lpVtbl->release(unknown);
    EXPECT_EQ(unknown->lpVtbl->release(unknown), 0u) << c.what;
    // A count still at 1 shows that creating and destroying the object left no counted reference
    // on the host.
    EXPECT_EQ(host->RefCount(), 1u) << c.what;
  }
}

TEST(HostApplication, CreateInstanceNullArguments) {
  auto host = MakeRef<HostApplication>();
  IHostApplication* h = host->Iface();
  IID cid = IID_IMessage;
  // Any non-null address will do: the null class ID must both be refused and have this output
  // cleared.
  void* obj = &cid;
  EXPECT_EQ(h->lpVtbl->createInstance(h, mid(cid), mid(cid), nullptr), kInvalidArgument);
  EXPECT_EQ(h->lpVtbl->createInstance(h, nullptr, mid(cid), &obj), kInvalidArgument);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(host->MessagesCreated(), 0u);
}

TEST(HostApplication, QueryAndReferenceBalance) {
  auto host = MakeRef<HostApplication>();
  FUnknown* u = host->Unknown();
  void* obj = nullptr;
  ASSERT_EQ(u->lpVtbl->queryInterface(u, id(IID_IHostApplication), &obj), kResultOk);
  EXPECT_EQ(obj, host->Iface());
  EXPECT_EQ(host->RefCount(), 2u);
  // Overwrites obj without releasing it. The reference from the first query is still held, and is
  // given back at the end through u, which shares the same count.
  EXPECT_EQ(u->lpVtbl->queryInterface(u, id(IID_IComponentHandler), &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(u->lpVtbl->queryInterface(u, nullptr, &obj), kInvalidArgument);
  EXPECT_EQ(u->lpVtbl->queryInterface(u, id(IID_FUnknown), nullptr), kInvalidArgument);
  // Getting 1 here also shows that the three refused queries took no reference.
  EXPECT_EQ(u->lpVtbl->release(u), 1u);
}

// ---------------------------------------------------------------------------
// Message

TEST(Message, IdAndAttributes) {
  auto msg = MakeRef<Message>();
  IMessage* m = msg->Iface();
  EXPECT_EQ(m->lpVtbl->getMessageID(m), nullptr);
  m->lpVtbl->setMessageID(m, "state");
  EXPECT_STREQ(m->lpVtbl->getMessageID(m), "state");
  EXPECT_EQ(msg->Id(), "state");
  // A null ID clears the old one, returning the message to its initial state instead of storing an
  // empty string.
  m->lpVtbl->setMessageID(m, nullptr);
  EXPECT_EQ(m->lpVtbl->getMessageID(m), nullptr);

  // getAttributes adds no reference: the list belongs to the message.
  IAttributeList* a = m->lpVtbl->getAttributes(m);
  ASSERT_EQ(a, msg->Attributes().Iface());
  EXPECT_EQ(msg->Attributes().RefCount(), 1u);
  a->lpVtbl->setInt(a, "n", 7);
  EXPECT_EQ(msg->Attributes().GetInt("n"), 7);
}

// ---------------------------------------------------------------------------
// AttributeList

class AttributeListTest : public ::testing::Test {
 protected:
  Ref<AttributeList> list = MakeRef<AttributeList>();
  // Borrowed from list without a reference. It must stay declared after list, since members are
  // initialised in declaration order.
  IAttributeList* a = list->Iface();
};

TEST_F(AttributeListTest, EachTypeRoundTripsThroughTheTable) {
  ASSERT_EQ(a->lpVtbl->setInt(a, "int", -5), kResultOk);
  ASSERT_EQ(a->lpVtbl->setFloat(a, "float", 0.25), kResultOk);
  ASSERT_EQ(a->lpVtbl->setString(a, "string", u"h\u00e9llo"), kResultOk);
  // Zeros at the start and in the middle would cut the blob short if it were handled as a C
  // string.
  const uint8_t blob[] = {0, 1, 2, 0, 255};
  ASSERT_EQ(a->lpVtbl->setBinary(a, "binary", blob, sizeof blob), kResultOk);

  int64_t i = 0;
  double f = 0;
  char16_t s[16];
  const void* data = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(a->lpVtbl->getInt(a, "int", &i), kResultOk);
  EXPECT_EQ(i, -5);
  EXPECT_EQ(a->lpVtbl->getFloat(a, "float", &f), kResultOk);
  // Exact comparison is fine because 0.25 has an exact binary representation.
  EXPECT_EQ(f, 0.25);
  EXPECT_EQ(a->lpVtbl->getString(a, "string", s, sizeof s), kResultOk);
  EXPECT_EQ(std::u16string(s), u"h\u00e9llo");
  EXPECT_EQ(a->lpVtbl->getBinary(a, "binary", &data, &size), kResultOk);
  // Asserted, not just expected, because memcmp would read past the data if the size were too
  // small.
  ASSERT_EQ(size, sizeof blob);
  EXPECT_EQ(std::memcmp(data, blob, sizeof blob), 0);
  EXPECT_EQ(list->Size(), 4u);
}

TEST_F(AttributeListTest, MissingNamesAndOtherTypesAnswerFalse) {
  a->lpVtbl->setInt(a, "x", 1);
  int64_t i = 99;
  double f = 99;
  char16_t s[4] = {u'?', 0};
  const void* data = &i;
  uint32_t size = 99;
  EXPECT_EQ(a->lpVtbl->getInt(a, "nothing", &i), kResultFalse);
  EXPECT_EQ(a->lpVtbl->getFloat(a, "x", &f), kResultFalse);
  EXPECT_EQ(a->lpVtbl->getString(a, "x", s, sizeof s), kResultFalse);
  EXPECT_EQ(a->lpVtbl->getBinary(a, "x", &data, &size), kResultFalse);
  // The refused reads must leave these outputs as they were, so a caller can preset a default and
  // ignore the result.
  EXPECT_EQ(i, 99);
  EXPECT_EQ(f, 99);
  EXPECT_EQ(s[0], u'?');
  EXPECT_EQ(size, 99u);

  // Setting a name again replaces its value and type.
  a->lpVtbl->setFloat(a, "x", 2.5);
  EXPECT_EQ(a->lpVtbl->getInt(a, "x", &i), kResultFalse);
  EXPECT_EQ(a->lpVtbl->getFloat(a, "x", &f), kResultOk);
  EXPECT_EQ(f, 2.5);
}

TEST_F(AttributeListTest, GetStringCutsToTheBufferAndTerminates) {
  a->lpVtbl->setString(a, "s", u"abcdef");
  struct Case {
    uint32_t bytes;
    std::u16string want;
  } cases[] = {{2, u""}, {3, u""}, {4, u"a"}, {8, u"abc"}, {14, u"abcdef"}, {64, u"abcdef"}};
  for (const Case& c : cases) {
    char16_t buf[40];
    std::fill(std::begin(buf), std::end(buf), u'#');
    ASSERT_EQ(a->lpVtbl->getString(a, "s", buf, c.bytes), kResultOk) << c.bytes;
    EXPECT_EQ(std::u16string(buf), c.want) << c.bytes;
    // Nothing is written past the buffer the caller declared.
    EXPECT_EQ(buf[c.bytes / 2], u'#') << c.bytes;
  }
}

TEST_F(AttributeListTest, NullArguments) {
  int64_t i = 0;
  char16_t s[4];
  const void* data = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(a->lpVtbl->setInt(a, nullptr, 1), kInvalidArgument);
  // Nothing is stored under "i", yet the answer is kInvalidArgument and not kResultFalse:
  // arguments are checked before the name is looked up.
  EXPECT_EQ(a->lpVtbl->getInt(a, "i", nullptr), kInvalidArgument);
  EXPECT_EQ(a->lpVtbl->getInt(a, nullptr, &i), kInvalidArgument);
  EXPECT_EQ(a->lpVtbl->setString(a, "s", nullptr), kInvalidArgument);
  EXPECT_EQ(a->lpVtbl->getString(a, "s", s, 0), kInvalidArgument);
  EXPECT_EQ(a->lpVtbl->setBinary(a, "b", nullptr, 4), kInvalidArgument);
  // A null pointer is accepted when the size is 0, and stores an empty value that can be read
  // back.
  EXPECT_EQ(a->lpVtbl->setBinary(a, "b", nullptr, 0), kResultOk);
  EXPECT_EQ(a->lpVtbl->getBinary(a, "b", &data, nullptr), kInvalidArgument);
  EXPECT_EQ(a->lpVtbl->getBinary(a, "b", &data, &size), kResultOk);
  EXPECT_EQ(size, 0u);
  // Only "b" is counted, so none of the refused setters left an entry behind.
  EXPECT_EQ(list->Size(), 1u);
}

}  // namespace
}  // namespace tessel::host
