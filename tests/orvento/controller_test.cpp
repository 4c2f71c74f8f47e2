// Orvento's controller side through the binary interface: the parameters
// as a host lists them, their text both ways, the factory programs through
// the unit interfaces and the program parameter, and the state, including a
// state saved by version 1.0.0.
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/orvento/harness.h"
#include "tools/hostlib/text.h"

namespace orvento::testing {
namespace {

using tessel::host::Instance;
using tessel::vst3::kResultOk;
using tessel::vst3::ParameterInfo;

double gainAt(double dB) { return (dB + 60) / 84; }

TEST(OrventoController, ParametersAsTheHostListsThem) {
  auto inst = NewInstance();
  auto params = inst->GetParameters();
  ASSERT_TRUE(params) << params.error().Message();
  struct Row {
    uint32_t id;
    const char* title;
    int32_t steps;
    double defaultValue;
    int32_t flags;
  } rows[] = {
      {kGain, "Gain", 0, 60.0 / 84, ParameterInfo::kCanAutomate},
      {kWidth, "Width", 0, 0.5, ParameterInfo::kCanAutomate},
      {kBalance, "Balance", 0, 0.5, ParameterInfo::kCanAutomate},
      {kInvertL, "Invert L", 1, 0, ParameterInfo::kCanAutomate},
      {kInvertR, "Invert R", 1, 0, ParameterInfo::kCanAutomate},
      {kSwap, "Swap", 1, 0, ParameterInfo::kCanAutomate},
      {kMono, "Mono", 1, 0, ParameterInfo::kCanAutomate},
      {kBypass, "Bypass", 1, 0, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass},
      {kProgram, "Program", 4, 0,
       ParameterInfo::kCanAutomate | ParameterInfo::kIsList | ParameterInfo::kIsProgramChange},
  };
  ASSERT_EQ(params->size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].title);
    const tessel::host::ParamDesc& p = (*params)[i];
    EXPECT_EQ(p.id, rows[i].id);
    EXPECT_EQ(p.title, rows[i].title);
    EXPECT_EQ(p.shortTitle, rows[i].title);
    EXPECT_EQ(p.units, "");  // the texts carry their units
    EXPECT_EQ(p.stepCount, rows[i].steps);
    EXPECT_EQ(p.defaultNormalized, rows[i].defaultValue);
    EXPECT_EQ(p.flags, rows[i].flags);
    EXPECT_EQ(p.unitId, 0);
    EXPECT_EQ(inst->GetNormalized(p.id), rows[i].defaultValue);
  }
}

TEST(OrventoController, TextBothWays) {
  auto inst = NewInstance();
  struct Shown {
    uint32_t id;
    double value;
    const char* text;
  } shown[] = {
      {kGain, 0, "-inf dB"},
      {kGain, 1, "24.0 dB"},
      {kGain, 60.0 / 84, "0.0 dB"},
      {kGain, gainAt(-6), "-6.0 dB"},
      {kGain, gainAt(-0.04), "0.0 dB"},  // never "-0.0 dB"
      {kGain, gainAt(-0.06), "-0.1 dB"},
      {kGain, gainAt(-59.99), "-60.0 dB"},  // just above the bottom: not silence
      {kGain, gainAt(23.96), "24.0 dB"},
      {kWidth, 0, "0 %"},
      {kWidth, 0.5, "100 %"},
      {kWidth, 0.75, "150 %"},
      {kWidth, 1, "200 %"},
      {kWidth, 0.002, "0 %"},
      {kWidth, 0.9976, "200 %"},
      {kBalance, 0.5, "C"},
      {kBalance, 0.502, "C"},    // 0.4
      {kBalance, 0.498, "C"},    // -0.4
      {kBalance, 0.5026, "R1"},  // 0.52
      {kBalance, 0.4974, "L1"},
      {kBalance, 0.3, "L40"},
      {kBalance, 0.625, "R25"},
      {kBalance, 0, "L100"},
      {kBalance, 1, "R100"},
      {kInvertL, 0, "Off"},
      {kInvertL, 1, "On"},
      {kInvertR, 0.5, "On"},  // a switch is on from a half
      {kSwap, 0.49, "Off"},
      {kMono, 1, "On"},
      {kBypass, 0, "Off"},
      {kBypass, 1, "On"},
      {kProgram, 0, "Default"},
      {kProgram, 0.25, "Mono"},
      {kProgram, 0.5, "Wide"},
      {kProgram, 0.75, "Narrow"},
      {kProgram, 1, "Swap"},
  };
  for (const Shown& s : shown) {
    SCOPED_TRACE(::testing::Message() << "id " << s.id << " at " << s.value);
    auto text = inst->GetValueText(s.id, s.value);
    ASSERT_TRUE(text) << text.error().Message();
    EXPECT_EQ(*text, s.text);
  }

  struct Typed {
    uint32_t id;
    const char* text;
    std::optional<double> value;  // none: refused
  } typed[] = {
      {kGain, "-6", gainAt(-6)},
      {kGain, "-6 dB", gainAt(-6)},
      {kGain, "-6dB", gainAt(-6)},
      {kGain, "-inf", 0},
      {kGain, "-inf dB", 0},
      {kGain, "0", 60.0 / 84},
      {kGain, "24", 1},
      {kGain, "+30 dB", 1},  // beyond the range: its end
      {kGain, "-90", 0},
      {kGain, "loud", std::nullopt},
      {kGain, "", std::nullopt},
      {kGain, "-6 %", std::nullopt},
      {kGain, "inf", std::nullopt},
      {kGain, "nan", std::nullopt},
      {kWidth, "150", 0.75},
      {kWidth, "150 %", 0.75},
      {kWidth, "50%", 0.25},
      {kWidth, "300", 1},
      {kWidth, "wide", std::nullopt},
      {kBalance, "C", 0.5},
      {kBalance, "L40", 0.3},
      {kBalance, "R25", 0.625},
      {kBalance, "-40", 0.3},
      {kBalance, "L120", 0},
      {kBalance, "middle", std::nullopt},
      {kBalance, "L-3", std::nullopt},
      {kInvertL, "On", 1},
      {kInvertR, "off", 0},
      {kSwap, "1", 1},
      {kMono, "maybe", std::nullopt},
      {kBypass, "ON", 1},
      {kProgram, "Narrow", 0.75},
      {kProgram, "Loud", std::nullopt},
  };
  for (const Typed& t : typed) {
    SCOPED_TRACE(::testing::Message() << "id " << t.id << " typed \"" << t.text << "\"");
    auto value = inst->GetValueFromText(t.id, t.text);
    if (t.value) {
      ASSERT_TRUE(value) << value.error().Message();
      EXPECT_EQ(*value, *t.value);
    } else {
      EXPECT_FALSE(value) << *value;
    }
  }
}

// The unit interfaces, as a host reads them to offer the programs: one
// list on the root unit, and the program-change parameter in that unit.
TEST(OrventoController, ProgramsThroughTheUnitInterfaces) {
  auto inst = NewInstance();
  void* face = nullptr;
  tessel::vst3::IComponent* c = inst->Component();
  ASSERT_EQ(c->lpVtbl->queryInterface(c, reinterpret_cast<const char*>(tessel::vst3::IID_IUnitInfo.data()), &face),
            kResultOk);
  auto* units = static_cast<tessel::vst3::IUnitInfo*>(face);
  const tessel::vst3::IUnitInfoVtbl& t = *units->lpVtbl;
  tessel::vst3::UnitInfo unit{};
  ASSERT_EQ(t.getUnitInfo(units, 0, &unit), kResultOk);
  ASSERT_EQ(t.getProgramListCount(units), 1);
  tessel::vst3::ProgramListInfo list{};
  ASSERT_EQ(t.getProgramListInfo(units, 0, &list), kResultOk);
  EXPECT_EQ(list.id, unit.programListId);
  EXPECT_EQ(tessel::host::FromUTF16(list.name), "Factory");
  ASSERT_EQ(list.programCount, kProgramCount);
  const char* names[] = {"Default", "Mono", "Wide", "Narrow", "Swap"};
  for (int32_t i = 0; i < kProgramCount; ++i) {
    tessel::vst3::String128 name{};
    ASSERT_EQ(t.getProgramName(units, list.id, i, name), kResultOk);
    EXPECT_EQ(tessel::host::FromUTF16(name), names[i]);
  }
  EXPECT_NE(t.getProgramName(units, list.id, kProgramCount, nullptr), kResultOk);

  // The program-change parameter of that unit, found as a host finds it.
  auto params = inst->GetParameters();
  ASSERT_TRUE(params);
  std::optional<uint32_t> programParam;
  for (const tessel::host::ParamDesc& p : *params) {
    if ((p.flags & ParameterInfo::kIsProgramChange) && p.unitId == unit.id) programParam = p.id;
  }
  ASSERT_EQ(programParam, kProgram);

  // Selected from the controller while nothing is processed: each program
  // sets every parameter at once, and leaves the host's bypass alone.
  ASSERT_FALSE(inst->SetNormalized(kBypass, 1));
  ASSERT_FALSE(inst->SetNormalized(kGain, gainAt(-20)));
  for (int program : {2, 1, 4, 3, 0}) {
    SCOPED_TRACE(names[program]);
    ASSERT_FALSE(inst->SetNormalized(kProgram, double(program) / (kProgramCount - 1)));
    const auto want = kPrograms[program].Normalized();
    for (uint32_t id = 0; id < kParameters; ++id) {
      EXPECT_EQ(inst->GetNormalized(id), id == kBypass ? 1.0 : want[id]) << id;
    }
  }
  units->lpVtbl->release(units);
}

// A selection the host's controller makes while audio runs takes effect at
// the start of the next block, crossfaded there as automation would be.
TEST(OrventoController, ProgramSelectedWhileProcessing) {
  const Stereo in = Signal(2048);
  const Setting start{-6, 120, 20};
  const Stereo out = Render(in, start, {}, {512, false}, [](tessel::host::Processing& p, int64_t at) {
    if (at == 1024) {
      ASSERT_FALSE(p.GetInstance().SetNormalized(kProgram, 0.5));  // Wide
    }
  });
  ExpectMatches(in, out, start, {{kProgram, 1024, 0.5}});
}

Stereo renderLoaded(const std::vector<uint8_t>& state, const Stereo& in) {
  auto inst = NewInstance();
  auto loaded = inst->LoadState(state);
  EXPECT_TRUE(loaded && *loaded == kResultOk);
  tessel::host::ProcessingOptions o;
  o.maxSamplesPerBlock = 512;
  o.sampleRate = kRate;
  auto p = tessel::host::Processing::Start(*inst, o);
  EXPECT_TRUE(p);
  Stereo out{std::vector<float>(in.size()), std::vector<float>(in.size())};
  for (size_t at = 0; at < in.size(); at += 512) {
    for (int c = 0; c < 2; ++c) {
      (*p)->BindInput(0, c, const_cast<float*>((c ? in.right : in.left).data() + at));
      (*p)->BindOutput(0, c, (c ? out.right : out.left).data() + at);
    }
    EXPECT_EQ((*p)->Process(512), kResultOk);
  }
  return out;
}

TEST(OrventoController, StateSavedAndLoaded) {
  const Setting s{-9, 70, 35, false, true, true, false, true};
  auto a = NewInstance();
  const auto n = s.Normalized();
  for (uint32_t id = 0; id < kParameters; ++id) ASSERT_FALSE(a->SetNormalized(id, n[id]));
  auto state = a->GetState();
  ASSERT_TRUE(state) << state.error().Message();

  auto b = NewInstance();
  auto loaded = b->LoadState(*state);
  ASSERT_TRUE(loaded && *loaded == kResultOk);
  for (uint32_t id = 0; id < kParameters; ++id) EXPECT_EQ(b->GetNormalized(id), n[id]) << id;
  // The loaded instance starts with the state's values, without a ramp.
  const Stereo in = Signal(2048);
  ExpectMatches(in, renderLoaded(*state, in), s, {});

  // A damaged state is refused and changes nothing.
  std::vector<uint8_t> cut(state->begin(), state->end() - 3);
  auto c = NewInstance();
  auto refused = c->LoadState(cut);
  EXPECT_FALSE(refused && *refused == kResultOk);
  EXPECT_EQ(c->GetNormalized(kWidth), 0.5);
}

// A state version 1.0.0 saved (tessel-host state --save with these values)
// loads in every later version: the values it holds, the program parameter
// restored without loading the program, and the audio of that setting.
TEST(OrventoController, StateSavedByVersion100Loads) {
  std::ifstream f(TESSEL_ORVENTO_TESTDATA "/state-1.0.0.bin", std::ios::binary);
  ASSERT_TRUE(f) << "missing golden state";
  const std::vector<uint8_t> golden((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const Setting saved{-6, 150, -40, true, false, true, false, false};
  auto inst = NewInstance();
  auto loaded = inst->LoadState(golden);
  ASSERT_TRUE(loaded && *loaded == kResultOk);
  const auto n = saved.Normalized();
  for (uint32_t id = 0; id < kParameters; ++id) EXPECT_EQ(inst->GetNormalized(id), n[id]) << id;
  EXPECT_EQ(inst->GetNormalized(kProgram), 0.75);  // "Narrow", whose Width would be 50 %
  const Stereo in = Signal(2048);
  ExpectMatches(in, renderLoaded(golden, in), saved, {});
  // While the parameters stay those of 1.0.0, this version writes the same
  // bytes.
  auto again = inst->GetState();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, golden);
}

}  // namespace
}  // namespace orvento::testing
