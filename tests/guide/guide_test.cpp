// The guide's examples as a host meets them: each bundle offers one class,
// makes an instance, processes blocks, and reads back every value text it
// shows; the examples that declare event buses get a note in their block.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "tools/hostlib/hostlib.h"

namespace {

using namespace tessel;

std::vector<std::string> bundles() {
  std::vector<std::string> out;
  const std::string all = TESSEL_GUIDE_BUNDLES;
  for (size_t at = 0; at <= all.size();) {
    size_t end = all.find(':', at);
    if (end == std::string::npos) end = all.size();
    out.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

class Example : public ::testing::TestWithParam<std::string> {};

TEST_P(Example, LoadsProcessesAndReadsItsTextsBack) {
  auto module = host::Module::Load(GetParam());
  ASSERT_TRUE(module) << module.error().Message();
  // Kept loaded for the rest of the run, as every black-box test keeps its
  // modules: what a module leaves with the libraries it uses (Cairo keeps
  // the font faces of an editor that draws) stays reachable for the leak
  // checker.
  static auto* kept = new std::vector<std::shared_ptr<host::Module>>;
  kept->push_back(*module);
  ASSERT_EQ((*module)->ClassCount(), 1);
  auto instance = host::Instance::CreateFirst(*module);
  ASSERT_TRUE(instance) << instance.error().Message();
  host::Instance& in = **instance;

  auto params = in.GetParameters();
  ASSERT_TRUE(params) << params.error().Message();
  for (const host::ParamDesc& p : *params) {
    for (double v : {0.0, 0.25, p.defaultNormalized, 1.0}) {
      auto text = in.GetValueText(p.id, v);
      ASSERT_TRUE(text) << p.title << ": " << text.error().Message();
      auto back = in.GetValueFromText(p.id, *text);
      ASSERT_TRUE(back) << p.title << " " << *text << ": " << back.error().Message();
      // The text shows the value as far as its digits go: reading it back
      // lands on the same text.
      EXPECT_EQ(in.GetValueText(p.id, *back).value_or("?"), *text) << p.title << " at " << v;
    }
  }

  // The examples named for their editor make one (an editor of controls
  // bound to a parameter the example lacks would make none).
  std::string name = GetParam().substr(GetParam().rfind('/') + 1);
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (name.ends_with("editor.vst3")) {
    vst3::IEditController* ec = in.Controller();
    ASSERT_NE(ec, nullptr);
    vst3::IPlugView* view = ec->lpVtbl->createView(ec, "editor");
    ASSERT_NE(view, nullptr) << name;
    view->lpVtbl->release(view);
  }

  auto p = host::Processing::Start(in, {.maxSamplesPerBlock = 256});
  ASSERT_TRUE(p) << p.error().Message();
  for (int32_t c = 0; c < (*p)->InputChannels(0); ++c) std::fill_n((*p)->Input(0, c), 256, 0.25f);
  if (in.BusCount(vst3::kEvent, vst3::kInput) > 0) {
    vst3::Event note{};
    note.type = vst3::Event::kNoteOnEvent;
    note.sampleOffset = 10;
    note.noteOn.pitch = 69;
    note.noteOn.velocity = 1;
    (*p)->InputEvents().Add(note);
  }
  for (int block = 0; block < 4; ++block) {
    ASSERT_EQ((*p)->Process(256), vst3::kResultOk);
    for (int32_t c = 0; c < (*p)->OutputChannels(0); ++c) {
      for (int i = 0; i < 256; ++i) ASSERT_TRUE(std::isfinite((*p)->Output(0, c)[i])) << "sample " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Guide, Example, ::testing::ValuesIn(bundles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param.substr(info.param.rfind('/') + 1);
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
