// The runtime's own rules that a host cannot reach one by one: class
// registration, product registration, the factory's text fields, speaker
// arrangements and note conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "tessel/core/fault.h"
#include "tessel/runtime/classes.h"
#include "tessel/runtime/component_impl.h"
#include "tessel/runtime/entry.h"
#include "tessel/runtime/product.h"

namespace tessel::runtime {
namespace {

class namedPlugin final : public plugin::Plugin {
 public:
  explicit namedPlugin(std::string id, std::string name = "Named") : id_(std::move(id)), name_(std::move(name)) {}
  plugin::Info GetInfo() override {
    plugin::Info info;
    info.ID = id_;
    info.Name = name_;
    return info;
  }
  std::unique_ptr<plugin::Processor> CreateProcessor() override { return nullptr; }

 private:
  std::string id_, name_;
};

std::shared_ptr<plugin::Plugin> named(std::string id, std::string name = "Named") {
  return std::make_shared<namedPlugin>(std::move(id), std::move(name));
}

TEST(RegisterClasses, RefusalsKeepTheEarlierList) {
  ASSERT_FALSE(RegisterClasses({named("com.example.first", "First")}));
  const factoryClassList* before = loadFactoryClasses();
  ASSERT_NE(before, nullptr);
  struct Case {
    std::vector<std::shared_ptr<plugin::Plugin>> plugins;
    const char* message;
  } cases[] = {
      {{}, "register classes: at least one plugin is required"},
      {{named("a"), nullptr}, "register class 1: plugin is nil"},
      {{named("")}, "register class 0: plugin ID cannot be empty"},
      {{named("dup", "One"), named("dup", "Two")}, "register class 1: duplicate class ID for \"dup\""},
  };
  for (const Case& c : cases) {
    Error err = RegisterClasses(c.plugins);
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_EQ(loadFactoryClasses(), before);  // nothing published
  }
  int32_t count = FwCountClasses();
  EXPECT_EQ(count, 1);
  char name[64];
  ASSERT_EQ(FwGetClassInfo(0, nullptr, nullptr, nullptr, name), vst3::kResultOk);  // null fields skipped
  EXPECT_STREQ(name, "First");
  // A successful registration replaces the list whole.
  ASSERT_FALSE(RegisterClasses({named("x", "X"), named("y", "Y")}));
  EXPECT_EQ(FwCountClasses(), 2);
}

TEST(Product, FactoryInformationIsReplacedWholeUnlessAllEmpty) {
  SetFactoryInfo({"Tessel", kFrameworkURL, kFrameworkEmail});
  Product quiet{"Quiet", {"", "", ""}, {named("com.example.quiet")}};
  ASSERT_FALSE(quiet.Register());
  EXPECT_EQ(CurrentFactoryInfo().Vendor, "Tessel");
  EXPECT_EQ(CurrentFactoryInfo().URL, kFrameworkURL);
  Product loud{"Loud", {"Quorlan", "", ""}, {named("com.example.loud")}};
  ASSERT_FALSE(loud.Register());
  EXPECT_EQ(CurrentFactoryInfo().Vendor, "Quorlan");
  EXPECT_EQ(CurrentFactoryInfo().URL, "");  // not kept from the defaults
  Product broken{"Broken", {"Other", "", ""}, {named("")}};
  EXPECT_EQ(broken.Register().Message(), "Broken: register class 0: plugin ID cannot be empty");
  EXPECT_EQ(CurrentFactoryInfo().Vendor, "Other");  // replaced before the classes failed
  Product none{"None", {"Nobody", "", ""}, {}};
  EXPECT_FALSE(none.Register());
  EXPECT_EQ(CurrentFactoryInfo().Vendor, "Other");
  EXPECT_THROW(broken.MustRegister(), Fault);
}

TEST(FactoryInfo, EightBitFieldsAreCutOnCharacterBoundaries) {
  struct Case {
    std::string vendor;
    std::string want;
  } cases[] = {
      {std::string(70, 'v'), std::string(63, 'v')},
      {std::string(62, 'v') + "\xc3\xa9", std::string(62, 'v')},
      {std::string(63, 'v') + "\xc3\xa9", std::string(63, 'v')},
      {std::string(63, 'v'), std::string(63, 'v')},
      {"short", "short"},
  };
  for (const Case& c : cases) {
    SetFactoryInfo({c.vendor, "", ""});
    char vendor[64], url[256], email[128];
    std::memset(vendor, 'x', sizeof vendor);
    int32_t flags = 0;
    FwGetFactoryInfo(vendor, url, email, &flags);
    EXPECT_EQ(std::string(vendor), c.want);
    for (size_t i = c.want.size(); i < sizeof vendor; ++i) ASSERT_EQ(vendor[i], 0) << i;
    EXPECT_EQ(flags, 16);
  }
}

TEST(Runtime, SpeakerArrangements) {
  struct Case {
    int32_t channels;
    uint64_t want;
  } cases[] = {{1, 0x80000}, {2, 0x3}, {3, 0x7}, {4, 0x33}, {5, 0x37}, {6, 0x3F}, {7, 0x637}, {8, 0x63F},
               {9, 0x1FF}, {32, 0xFFFFFFFF}};
  for (const Case& c : cases) EXPECT_EQ(speakerArrangement(c.channels), c.want) << c.channels;
}

TEST(Runtime, NoteConversion) {
  struct Case {
    double velocity;
    uint8_t want;
  } velocities[] = {{1.0, 127}, {0.5, 64}, {0.003, 0}, {0.004, 1}, {-0.2, 0}, {1.5, 127}, {std::nan(""), 0}};
  for (const Case& c : velocities) EXPECT_EQ(velocityToMIDI(c.velocity), c.want) << c.velocity;

  vst3::Event on{};
  on.type = vst3::Event::kNoteOnEvent;
  on.sampleOffset = 10;
  on.noteOn.channel = 16;
  on.noteOn.pitch = -1;
  on.noteOn.velocity = 1.0f;
  auto e = convertEvent(on);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->Type, midi::EventTypeNoteOn);
  EXPECT_EQ(e->Channel, 16);  // not limited to a range
  EXPECT_EQ(e->Data1, 255);
  EXPECT_EQ(e->Data2, 127);
  EXPECT_EQ(e->Offset, 10);
  for (uint16_t type : {vst3::Event::kDataEvent, vst3::Event::kPolyPressureEvent, vst3::Event::kChordEvent,
                        vst3::Event::kLegacyMIDICCOutEvent}) {
    vst3::Event other{};
    other.type = type;
    EXPECT_FALSE(convertEvent(other).has_value()) << type;
  }
}

}  // namespace
}  // namespace tessel::runtime
