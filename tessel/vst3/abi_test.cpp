/*
 * Holds the interface identifiers to fixed bytes and checks the comparison that reads them. One
 * test renders a selection as text through hex() and compares it with literal strings, one
 * compares every pair in a list, and one runs iidEqual on a raw buffer. The tests share no state
 * and can run in any order.
 */
#include "tessel/vst3/abi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tessel::vst3 {
namespace {

// The separator goes before every byte except the first, so 16 bytes give 47 characters with no
// trailing space to upset the comparison.
std::string hex(const IID& id) {
  std::string s;
  // Room for a space, two digits and the terminator.
  char b[4];
  for (uint8_t x : id) {
    std::snprintf(b, sizeof b, "%s%02X", s.empty() ? "" : " ", x);
    s += b;
  }
  return s;
}

// Identifiers as hosts publish them, byte 0 first.
TEST(IID, BytesInMemoryOrder) {
  struct Case {
    const char* name;
    const IID& id;
    const char* bytes;
  };
  const Case cases[] = {
      {"FUnknown", IID_FUnknown, "00 00 00 00 00 00 00 00 C0 00 00 00 00 00 00 46"},
      {"IPluginFactory", IID_IPluginFactory, "7A 4D 81 1C 52 11 4A 1F AE D9 D2 EE 0B 43 BF 9F"},
      {"IPluginFactory3", IID_IPluginFactory3, "45 55 A2 AB C1 23 4E 57 9B 12 29 10 36 87 89 31"},
      {"IComponent", IID_IComponent, "E8 31 FF 31 F2 D5 43 01 92 8E BB EE 25 69 78 02"},
      {"IAudioProcessor", IID_IAudioProcessor, "42 04 3F 99 B7 DA 45 3C A5 69 E7 9D 9A AE C3 3D"},
      {"IEditController", IID_IEditController, "DC D7 BB E3 77 42 44 8D A8 74 AA CC 97 9C 75 9E"},
      {"IComponentHandler2", IID_IComponentHandler2,
       "F0 40 B4 B3 A3 60 45 EC AB CD C0 45 B4 D5 A2 CC"},
      {"IComponentHandlerBusActivation", IID_IComponentHandlerBusActivation,
       "06 7D 02 C1 5B 4E 27 4D A9 2D 90 FD 6E AF 72 40"},
      {"IBStream", IID_IBStream, "C3 BF 6E A2 30 99 47 52 9B 6B F9 90 1E E3 3E 9B"},
      {"IRunLoop", IID_IRunLoop, "18 C3 53 66 97 76 4F 1A 9C 5B 83 85 7A 87 13 89"},
      {"IUnitHandler", IID_IUnitHandler, "4B 51 47 F8 46 54 48 6B 8D AB 30 BA 16 3A 3C 56"},
  };
  // hex() returns a std::string, so this compares text, not pointers, and a mismatch names its row
  // without ending the loop.
  for (const Case& c : cases) EXPECT_EQ(hex(c.id), c.bytes) << c.name;
}

// A copied identifier left unchanged would make two interfaces answer for
// each other in queryInterface.
TEST(IID, AllDistinct) {
  const std::vector<const IID*> all = {
      &IID_FUnknown, &IID_IPluginBase, &IID_IPluginFactory, &IID_IPluginFactory2,
      &IID_IPluginFactory3, &IID_IComponent, &IID_IAudioProcessor, &IID_IEditController,
      &IID_IEditController2, &IID_IMidiMapping, &IID_IUnitInfo, &IID_IUnitData,
      &IID_IProgramListData, &IID_IConnectionPoint, &IID_IMessage, &IID_IPlugView,
      &IID_IPlugViewContentScaleSupport, &IID_IPlugFrame, &IID_IRunLoop, &IID_ITimerHandler,
      &IID_IEventHandler, &IID_IComponentHandler, &IID_IComponentHandler2,
      &IID_IComponentHandlerBusActivation, &IID_IEventList, &IID_IParameterChanges,
      &IID_IParamValueQueue, &IID_IBStream, &IID_ISizeableStream, &IID_IHostApplication,
      &IID_IAttributeList, &IID_IProcessContextRequirements, &IID_IAudioPresentationLatency,
      &IID_INoteExpressionController, &IID_IKeyswitchController, &IID_IMidiLearn,
      &IID_IParameterFinder, &IID_IInfoListener, &IID_IXmlRepresentationController,
      &IID_IPlugInterfaceSupport, &IID_IStreamAttributes, &IID_IUnitHandler,
  };
  // Guards the list itself: adding or dropping an entry without changing the count stops the test
  // here.
  ASSERT_EQ(all.size(), 42u);
  for (size_t i = 0; i < all.size(); ++i) {
    // Starting at i + 1 visits each unordered pair once; 42 entries give 861 comparisons.
    for (size_t j = i + 1; j < all.size(); ++j) {
      EXPECT_NE(*all[i], *all[j]) << i << " and " << j;
    }
  }
}

TEST(IID, EqualComparesAllSixteenBytes) {
  // A TUID as a host passes it: any alignment, plain chars.
  char buf[17];
  std::memcpy(buf + 1, IID_IComponent.data(), 16);
  EXPECT_TRUE(iidEqual(buf + 1, IID_IComponent));
  EXPECT_FALSE(iidEqual(buf + 1, IID_IAudioProcessor));
  // Byte 15 of the copy goes from 02 to 03, so a comparison that stopped short would still report
  // a match.
  buf[16] ^= 1;  // last byte
  EXPECT_FALSE(iidEqual(buf + 1, IID_IComponent));
  EXPECT_FALSE(iidEqual(nullptr, IID_FUnknown));
}

}  // namespace
}  // namespace tessel::vst3
