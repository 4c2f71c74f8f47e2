/*
 * Checks bus configurations, single bus records and the builder that makes them. The first tests
 * read ready-made or hand-listed configurations through counts, lookups and SetBusActive; the
 * later ones go through the builder's With calls, Validate, Build and MustBuild. What ties them
 * together is the activity flag: a found bus and an earlier snapshot both follow it, while two
 * configurations must never share it. Errors are matched by kind and by exact text, so a change of
 * wording in the bus code fails here too.
 */
#include "tessel/bus/bus.h"

#include <gtest/gtest.h>

#include "tessel/core/fault.h"
#include "tessel/core/format.h"

namespace tessel::bus {

// Appends straight to errors_, so a test can set up recorded errors without needing a With call
// that produces one. It stays outside the unnamed namespace because a friend declaration in
// tessel::bus could not name a type in there.
struct builderTestPeer {
  static void Record(Builder& b, Error err) { b.errors_.push_back(std::move(err)); }
};

namespace {

TEST(Configuration, EffectStereoCountsAndLookups) {
  // Both factories must give the same layout, so one set of checks runs on each.
  for (auto config : {NewEffectStereo(), Stereo()}) {
    EXPECT_EQ(config->GetBusCount(MediaTypeAudio, DirectionInput), 1);
    EXPECT_EQ(config->GetBusCount(MediaTypeAudio, DirectionOutput), 1);
    EXPECT_EQ(config->GetBusCount(MediaTypeEvent, DirectionInput), 0);
    EXPECT_EQ(config->GetBusCount(MediaTypeEvent, DirectionOutput), 0);
    // A media type outside the two known ones counts zero buses and raises nothing.
    EXPECT_EQ(config->GetBusCount(2, DirectionOutput), 0);
    EXPECT_EQ(config->GetBusCount(-1, DirectionOutput), 0);

    std::optional<Info> in = config->GetBusInfo(MediaTypeAudio, DirectionInput, 0);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->Name, "Stereo In");
    EXPECT_EQ(in->ChannelCount, 2);
    std::optional<Info> out = config->GetBusInfo(MediaTypeAudio, DirectionOutput, 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Name, "Stereo Out");
    EXPECT_EQ(out->ChannelCount, 2);
    EXPECT_EQ(out->MediaType, MediaTypeAudio);
    EXPECT_EQ(out->Direction, DirectionOutput);
    EXPECT_EQ(out->BusType, TypeMain);
    EXPECT_TRUE(out->IsActive);
    EXPECT_TRUE(out->Active());
    EXPECT_TRUE(out->DefaultActive());

    // Four ways to miss: one past the last index, a negative index, a media type with no buses,
    // and an unknown media type. Each gives an empty optional.
    EXPECT_FALSE(config->GetBusInfo(MediaTypeAudio, DirectionOutput, 1));
    EXPECT_FALSE(config->GetBusInfo(MediaTypeAudio, DirectionOutput, -1));
    EXPECT_FALSE(config->GetBusInfo(MediaTypeEvent, DirectionOutput, 0));
    EXPECT_FALSE(config->GetBusInfo(7, DirectionOutput, 0));
    EXPECT_EQ(config->EventBuses().size(), 0u);
  }
}

// Buses of the other direction take no index positions.
TEST(Configuration, LookupCountsOnlyTheRequestedDirection) {
  // Out2 is third in the audio list but has output index 1, because In1 between the outputs is
  // skipped. The channel counts 2, 1 and 4 differ, so a sum that took in the wrong bus would show.
  Configuration config(
      {
          newInfo(MediaTypeAudio, DirectionOutput, 2, "Out1", TypeMain, true),
          newInfo(MediaTypeAudio, DirectionInput, 1, "In1", TypeMain, true),
          newInfo(MediaTypeAudio, DirectionOutput, 4, "Out2", TypeAux, true),
      },
      {newInfo(MediaTypeEvent, DirectionOutput, 16, "Notes", TypeMain, true)});

  struct Case {
    int32_t mediaType, direction, index;
    const char* want;  // null: no bus
  };
  const Case cases[] = {
      {MediaTypeAudio, DirectionOutput, 0, "Out1"}, {MediaTypeAudio, DirectionOutput, 1, "Out2"},
      {MediaTypeAudio, DirectionOutput, 2, nullptr}, {MediaTypeAudio, DirectionInput, 0, "In1"},
      {MediaTypeAudio, DirectionInput, 1, nullptr},  {MediaTypeEvent, DirectionOutput, 0, "Notes"},
      {MediaTypeEvent, DirectionInput, 0, nullptr},  {2, DirectionOutput, 0, nullptr},
      {MediaTypeAudio, 5, 0, nullptr},
  };
  // The cases share one configuration. Each that finds a bus switches it off and on again, so the
  // order of the rows does not matter.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mediaType << "/" << c.direction << "/" << c.index);
    const Info* found = config.FindBus(c.mediaType, c.direction, c.index);
    std::optional<Info> info = config.GetBusInfo(c.mediaType, c.direction, c.index);
    if (!c.want) {
      EXPECT_EQ(found, nullptr);
      EXPECT_FALSE(info);
      // The setter must miss for the same arguments as the two lookups, and report it as an error
      // rather than ignore it.
      EXPECT_TRUE(config.SetBusActive(c.mediaType, c.direction, c.index, false).Is(ErrBusNotFound));
      continue;
    }
    // ASSERT leaves the test on a null result, before found is dereferenced below.
    ASSERT_NE(found, nullptr);
    ASSERT_TRUE(info);
    EXPECT_EQ(found->Name, c.want);
    EXPECT_EQ(info->Name, c.want);
    // SetBusActive goes through the same lookup and touches only that bus.
    EXPECT_FALSE(config.SetBusActive(c.mediaType, c.direction, c.index, false));
    // The pointer was taken before the change and still sees it, so FindBus gives the
    // configuration's own bus and not a copy.
    EXPECT_FALSE(found->Active());
    // Counts over both lists, so a setter that also hit a bus of the other media type would be
    // noticed.
    int inactive = 0;
    for (const auto* list : {&config.AudioBuses(), &config.EventBuses()}) {
      for (const Info& b : *list) inactive += b.Active() ? 0 : 1;
    }
    EXPECT_EQ(inactive, 1);
    // Switches the bus on again; otherwise the next case would count two inactive buses and the
    // channel sums after the loop would be short.
    EXPECT_FALSE(config.SetBusActive(c.mediaType, c.direction, c.index, true));
  }

  EXPECT_EQ(config.GetBusCount(MediaTypeAudio, DirectionOutput), 2);
  EXPECT_EQ(config.GetBusCount(MediaTypeAudio, DirectionInput), 1);
  // 2 + 4 from the two audio outputs; the 16 channels of the event output are not added. With Out2
  // off, the sum further down falls to 2.
  EXPECT_EQ(config.GetActiveOutputChannelCount(), 6);
  EXPECT_EQ(config.GetActiveInputChannelCount(), 1);
  EXPECT_FALSE(config.HasSidechain());  // the aux bus is an output
  EXPECT_FALSE(config.SetBusActive(MediaTypeAudio, DirectionOutput, 1, false));
  EXPECT_EQ(config.GetActiveOutputChannelCount(), 2);
}

TEST(Configuration, ActivationIsSharedWithSnapshots) {
  auto config = NewEffectStereo();
  // A snapshot holds two things: IsActive, copied at this moment, and the shared flag that
  // Active() reads. The checks below tell them apart.
  std::optional<Info> before = config->GetBusInfo(MediaTypeAudio, DirectionInput, 0);
  ASSERT_TRUE(before);

  // An Error is true when an error is present, so EXPECT_FALSE here means the call succeeded.
  EXPECT_FALSE(config->SetBusActive(MediaTypeAudio, DirectionInput, 0, false));
  const Info* bus = config->FindBus(MediaTypeAudio, DirectionInput, 0);
  ASSERT_NE(bus, nullptr);
  EXPECT_FALSE(bus->Active());
  EXPECT_TRUE(bus->DefaultActive());
  // The earlier snapshot follows the live flag but keeps its moment's value.
  EXPECT_FALSE(before->Active());
  EXPECT_TRUE(before->IsActive);
  EXPECT_TRUE(before->DefaultActive());

  // A snapshot taken after the change copies the new state into IsActive, unlike the earlier one.
  std::optional<Info> after = config->GetBusInfo(MediaTypeAudio, DirectionInput, 0);
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->IsActive);
  EXPECT_FALSE(after->Active());

  // The same state again is no error; the output bus was never touched.
  EXPECT_FALSE(config->SetBusActive(MediaTypeAudio, DirectionInput, 0, false));
  EXPECT_TRUE(config->FindBus(MediaTypeAudio, DirectionOutput, 0)->Active());
  // An inactive bus adds no channels: the input sum drops from 2 to 0 and the output sum stays at
  // 2.
  EXPECT_EQ(config->GetActiveInputChannelCount(), 0);
  EXPECT_EQ(config->GetActiveOutputChannelCount(), 2);

  EXPECT_FALSE(config->SetBusActive(MediaTypeAudio, DirectionInput, 0, true));
  EXPECT_TRUE(before->Active());
}

TEST(Configuration, SetBusActiveNotFoundNamesTheArguments) {
  auto config = Stereo();
  Error err = config->SetBusActive(MediaTypeAudio, DirectionOutput, 3, true);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Is(ErrBusNotFound));
  EXPECT_EQ(err.Message(), "bus not found: mediaType=0, direction=1, index=3");
  // Arguments that can match no bus are printed as passed, negative values included.
  EXPECT_EQ(config->SetBusActive(9, -2, -7, true).Message(), "bus not found: mediaType=9, direction=-2, index=-7");
  // The failed calls asked for activation of other indexes and must leave the real output as it
  // was.
  EXPECT_TRUE(config->FindBus(MediaTypeAudio, DirectionOutput, 0)->Active());
}

TEST(Info, WithoutASharedFlagUsesIsActive) {
  // A default-made Info has no shared flag, so IsActive is both the live and the default state.
  Info info;
  info.IsActive = true;
  info.defaultActive = false;  // ignored without a flag
  EXPECT_TRUE(info.Active());
  EXPECT_TRUE(info.DefaultActive());
  // With no flag to write to, setActive changes IsActive itself, and DefaultActive follows it.
  info.setActive(false);
  EXPECT_FALSE(info.IsActive);
  EXPECT_FALSE(info.Active());
  EXPECT_FALSE(info.DefaultActive());
  // Taking a snapshot does not create a flag where there was none.
  EXPECT_EQ(info.snapshot().active, nullptr);

  // newInfo does create a flag, here starting at false, and from then on IsActive and the default
  // no longer follow setActive.
  Info off = newInfo(MediaTypeAudio, DirectionOutput, 2, "Off", TypeMain, false);
  ASSERT_NE(off.active, nullptr);
  EXPECT_FALSE(off.Active());
  EXPECT_FALSE(off.DefaultActive());
  off.setActive(true);
  EXPECT_TRUE(off.Active());
  EXPECT_FALSE(off.IsActive);  // the flag holds the live state
  EXPECT_FALSE(off.DefaultActive());
}

TEST(Builder, ValidateFailures) {
  // Each row owns its builder. The expected kind is held by pointer because kinds are identified
  // by address.
  struct Case {
    const char* name;
    Builder builder;
    const ErrorKind* kind;  // null: valid
    const char* message;
  };
  // For audio buses the rows fix the limits: 0 and -3 are too low, 32 is accepted and 33 is too
  // high. An event output passes even with zero channels, and it alone satisfies the main-output
  // rule. Bus names appear quoted, so the line feed in "Side\n" shows up as a backslash and an n.
  Case cases[] = {
      {"only an input", NewBuilder().WithStereoInput("In"), &ErrNoMainOutputBus,
       "configuration must have at least one main output bus (audio or event)"},
      {"only an aux input", NewBuilder().WithSidechainInput("Side", 2), &ErrNoMainOutputBus,
       "configuration must have at least one main output bus (audio or event)"},
      {"only an event input", NewBuilder().WithEventInput("Notes"), &ErrNoMainOutputBus,
       "configuration must have at least one main output bus (audio or event)"},
      {"empty", NewBuilder(), &ErrNoMainOutputBus,
       "configuration must have at least one main output bus (audio or event)"},
      {"main event output only", NewBuilder().WithEventOutput("Notes Out"), nullptr, ""},
      {"event output with zero channels", NewBuilder().WithEventOutput("Notes Out", 0), nullptr, ""},
      {"zero channels", NewBuilder().WithAudioInput("In", 2).WithAudioOutput("Out", 0), &ErrInvalidChannelCount,
       "invalid channel count 0 for bus \"Out\""},
      {"negative channels", NewBuilder().WithAudioOutput("Out", -3), &ErrInvalidChannelCount,
       "invalid channel count -3 for bus \"Out\""},
      {"too many channels", NewBuilder().WithAudioOutput("Wide", 33), &ErrChannelCountTooHigh,
       "channel count exceeds maximum: 33 exceeds 32 for bus \"Wide\""},
      {"32 channels", NewBuilder().WithAudioOutput("Wide", 32), nullptr, ""},
      {"bad side chain", NewBuilder().WithStereoOutput("Out").WithSidechainInput("Side\n", 0),
       &ErrInvalidChannelCount, "invalid channel count 0 for bus \"Side\\n\""},
      // The main-output rule comes before the channel counts.
      {"no output before count", NewBuilder().WithAudioInput("In", 0), &ErrNoMainOutputBus,
       "configuration must have at least one main output bus (audio or event)"},
      // The first failing bus in declaration order decides.
      {"first failure decides",
       NewBuilder().WithAudioInput("A", 40).WithAudioOutput("B", 0).WithAudioOutput("C", 2),
       &ErrChannelCountTooHigh, "channel count exceeds maximum: 40 exceeds 32 for bus \"A\""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error err = c.builder.Validate();
    // Build runs the same check but hands back the configuration along with the error, leaving the
    // decision to the caller.
    Builder::Built built = c.builder.Build();
    ASSERT_NE(built.Config, nullptr);  // present even when invalid
    // Compared by text, since Error has no comparison between two errors, only one with a kind.
    EXPECT_EQ(built.Err.Message(), err.Message());
    if (!c.kind) {
      EXPECT_FALSE(err) << err.Message();
      EXPECT_NO_THROW((void)c.builder.MustBuild());
      continue;
    }
    ASSERT_TRUE(err);
    EXPECT_TRUE(err.Is(*c.kind));
    EXPECT_EQ(err.Message(), c.message);
    // EXPECT_THROW would not give access to the fault, and both its error and its text are checked
    // here.
    try {
      (void)c.builder.MustBuild();
      ADD_FAILURE() << "MustBuild did not fault";
    } catch (const Fault& f) {
      EXPECT_TRUE(f.error().Is(*c.kind));
      EXPECT_EQ(std::string(f.what()), c.message);
    }
  }
}

TEST(Builder, BuildsBusesInDeclarationOrder) {
  auto config = NewBuilder()
                    .WithAudioOutput("Main Out", 2)
                    .WithStereoInput("Main In")
                    .WithSidechainInput("Side", 1)
                    .WithEventInput("Notes In")
                    .WithEventOutput("Notes Out", 1)
                    .MustBuild();
  // Three of the five buses are audio; the two event buses are kept in a list of their own.
  ASSERT_EQ(config->AudioBuses().size(), 3u);
  EXPECT_EQ(config->AudioBuses()[0].Name, "Main Out");
  EXPECT_EQ(config->AudioBuses()[2].BusType, TypeAux);
  EXPECT_EQ(config->AudioBuses()[2].Direction, DirectionInput);
  EXPECT_TRUE(config->HasSidechain());
  // 2 from the stereo input plus 1 from the side chain: aux inputs count as well.
  EXPECT_EQ(config->GetActiveInputChannelCount(), 3);

  const Info* notesIn = config->FindBus(MediaTypeEvent, DirectionInput, 0);
  ASSERT_NE(notesIn, nullptr);
  // No channel count was given for this bus, so 16 is the default of WithEventInput.
  EXPECT_EQ(notesIn->ChannelCount, 16);
  EXPECT_EQ(notesIn->MediaType, MediaTypeEvent);
  EXPECT_EQ(notesIn->BusType, TypeMain);
  EXPECT_EQ(config->FindBus(MediaTypeEvent, DirectionOutput, 0)->Name, "Notes Out");
  for (const auto* list : {&config->AudioBuses(), &config->EventBuses()}) {
    for (const Info& b : *list) {
      // b.active is the pointer to the shared flag, so this also requires that the builder gave
      // each bus a flag.
      EXPECT_TRUE(b.IsActive && b.defaultActive && b.active && b.Active()) << b.Name;
    }
  }
}

TEST(Builder, RecordedErrorsComeFirst) {
  // An Error keeps only the address of a kind, so these must outlive the builder that records
  // them. Declared before it, they are destroyed after it.
  constexpr ErrorKind errFirst{"first problem"};
  constexpr ErrorKind errSecond{"second problem"};
  // Would fail the main-output rule and the channel count as well.
  Builder b = NewBuilder().WithAudioInput("In", 0);
  builderTestPeer::Record(b, errFirst);
  builderTestPeer::Record(b, Errorf("bus %q: %w", "X", Error(errSecond)));
  Error err = b.Validate();
  // The recorded errors are joined by a line feed behind one prefix, in the order they were
  // recorded.
  EXPECT_EQ(err.Message(), "builder errors: first problem\nbus \"X\": second problem");
  EXPECT_TRUE(err.Is(errFirst));
  EXPECT_TRUE(err.Is(errSecond));
  // Validate stops at recorded errors, so the missing main output is not reported although this
  // builder has only an input.
  EXPECT_FALSE(err.Is(ErrNoMainOutputBus));
  EXPECT_THROW((void)b.MustBuild(), Fault);
}

// One builder may serve several processors: their buses must switch apart.
TEST(Builder, ConfigurationsBuiltFromOneBuilderDoNotShareFlags) {
  Builder b = NewBuilder().WithStereoInput("In").WithStereoOutput("Out");
  // Copies of an Info share its flag, as the snapshots above show, so each build has to make new
  // flags.
  auto first = b.MustBuild();
  auto second = b.MustBuild();
  EXPECT_FALSE(first->SetBusActive(MediaTypeAudio, DirectionOutput, 0, false));
  EXPECT_FALSE(first->FindBus(MediaTypeAudio, DirectionOutput, 0)->Active());
  EXPECT_TRUE(second->FindBus(MediaTypeAudio, DirectionOutput, 0)->Active());
  // A build made after the switch still starts active, so the change did not reach the builder
  // either.
  EXPECT_TRUE(b.MustBuild()->FindBus(MediaTypeAudio, DirectionOutput, 0)->Active());
}

}  // namespace
}  // namespace tessel::bus
