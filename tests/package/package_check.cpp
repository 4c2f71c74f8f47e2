// Bundles of products made outside the tree from the template, checked from
// outside as a host and a user see them: what the module exports and needs,
// what the installed tessel-host reports of it, automation at its exact
// sample, a state round trip, and two products side by side in one host
// process. tests/package/run builds the products and runs this program with
//   TESSEL_HOST             the installed tessel-host
//   TESSEL_PACKAGE_BUNDLES  the bundles, NAME.vst3 folders separated by ':'
// Each product is the template's gain under its own name: its class is
// NAME, its one parameter "Gain" from -60 to +12 dB.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/module_exports.h"
#include "tools/hostlib/hostlib.h"

namespace {

namespace fs = std::filesystem;
using namespace tessel;
using namespace tessel::testing;

struct Bundle {
  std::string folder;   // NAME.vst3
  std::string name;     // NAME: the class's name
  std::string library;  // the module inside
};

std::vector<Bundle> bundles() {
  std::vector<Bundle> out;
  const char* list = std::getenv("TESSEL_PACKAGE_BUNDLES");
  if (!list) return out;
  std::string all = list;
  for (size_t at = 0; at <= all.size();) {
    size_t end = all.find(':', at);
    if (end == std::string::npos) end = all.size();
    std::string folder = all.substr(at, end - at);
    at = end + 1;
    if (folder.empty()) continue;
    std::string name = fs::path(folder).stem().string();
    out.push_back({folder, name, folder + "/Contents/x86_64-linux/" + name + ".so"});
  }
  return out;
}

std::string host() {
  const char* h = std::getenv("TESSEL_HOST");
  return h ? h : "";
}

// The normalised value of a gain in decibels, and as a command's argument.
double normalized(double db) { return (db + 60) / 72; }
std::string text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

struct Ran {
  int status = -1;
  std::string out;
};

// A command with its standard error joined to its output.
Ran run(const std::string& cmd) {
  Ran r;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

class Products : public ::testing::Test {
 protected:
  void SetUp() override {
    all = bundles();
    ASSERT_GE(all.size(), 2u) << "TESSEL_PACKAGE_BUNDLES names fewer than two bundles";
    ASSERT_FALSE(host().empty()) << "TESSEL_HOST is not set";
    scratch = fs::temp_directory_path() / ("tessel-package-check-" + std::to_string(getpid()));
    fs::create_directories(scratch);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(scratch, ec);
  }

  std::vector<Bundle> all;
  fs::path scratch;
};

TEST_F(Products, ExportExactlyTheEntryPoints) {
  for (const Bundle& b : all) {
    std::set<std::string> got;
    for (const DynamicSymbol& s : DefinedDynamicSymbols(b.library)) {
      got.insert(s.name);
      EXPECT_EQ(s.type, "T") << b.name << ": " << s.name << " is exported but is not a global function";
    }
    EXPECT_EQ(got, kModuleExports) << b.name;
  }
}

TEST_F(Products, BindLocallyAndNeedOnlyTheCLibrary) {
  const std::set<std::string> want = {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2"};
  for (const Bundle& b : all) {
    const DynamicSection d = ReadDynamicSection(b.library);
    ASSERT_TRUE(d.read) << b.library;
    EXPECT_TRUE(d.symbolic) << b.name;
    EXPECT_EQ(d.needed, want) << b.name;
  }
}

TEST_F(Products, InfoListsTheClassAndItsGain) {
  for (const Bundle& b : all) {
    const Ran r = run(quoted(host()) + " info " + quoted(b.folder));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("classes: 1\n  0 \"" + b.name + "\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("parameters: 1\n    id 0 \"Gain\"\n      short title \"Gain\", units \"dB\""),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("default 0.8333333333333334 \"0.00\""), std::string::npos) << r.out;
  }
}

// tessel-host process with the gain automated to -20 dB at 0.05 s, which
// is sample 2400 at 48 kHz, inside the fifth block of 512.
TEST_F(Products, ProcessAppliesTheAutomationAtItsExactSample) {
  constexpr int kFrames = 4800, kAt = 2400;
  const std::string in = (scratch / "in.wav").string();
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(in.c_str(), SFM_WRITE, &info);
  ASSERT_TRUE(f) << sf_strerror(nullptr);
  std::vector<float> frames(2 * kFrames, 0.5f);
  ASSERT_EQ(sf_writef_float(f, frames.data(), kFrames), kFrames);
  sf_close(f);

  for (const Bundle& b : all) {
    const std::string out = (scratch / (b.name + ".wav")).string();
    const Ran r = run(quoted(host()) + " process " + quoted(b.folder) + " " + quoted(in) + " " + quoted(out) +
                      " --automate 0@0.05=" + text(normalized(-20)) + " --block 512");
    ASSERT_EQ(r.status, 0) << r.out;
    SF_INFO got{};
    SNDFILE* o = sf_open(out.c_str(), SFM_READ, &got);
    ASSERT_TRUE(o) << b.name << ": " << sf_strerror(nullptr);
    std::vector<float> samples(2 * kFrames, -1.0f);
    const sf_count_t n = sf_readf_float(o, samples.data(), kFrames);
    sf_close(o);
    ASSERT_EQ(n, kFrames) << b.name;
    ASSERT_EQ(got.channels, 2) << b.name;
    for (int i = 0; i < kFrames; ++i) {
      for (int c = 0; c < 2; ++c) {
        const float v = samples[static_cast<size_t>(2 * i + c)];
        if (i < kAt) {
          ASSERT_EQ(v, 0.5f) << b.name << " frame " << i << " channel " << c;
        } else {
          ASSERT_NEAR(v, 0.05f, 1e-6) << b.name << " frame " << i << " channel " << c;
        }
      }
    }
  }
}

TEST_F(Products, StateSavedIsTheStateLoaded) {
  for (const Bundle& b : all) {
    const std::string file = (scratch / (b.name + ".state")).string();
    const std::string set = text(normalized(-6));
    Ran r = run(quoted(host()) + " state " + quoted(b.folder) + " --save " + quoted(file) + " --set 0=" + set);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("of " + b.name + " state"), std::string::npos) << r.out;
    r = run(quoted(host()) + " state " + quoted(b.folder) + " --load " + quoted(file));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("0 \"Gain\" 0.75 \"-6.00\""), std::string::npos) << r.out;
  }
}

// Two products in one host process. The first is also opened into the
// global symbol scope, as some hosts open modules: were the second's
// references to its own framework bound to the first's exported functions,
// it would answer with the first's class.
TEST_F(Products, SideBySideEachAnswersWithItsOwn) {
  const Bundle& a = all[0];
  const Bundle& b = all[1];
  void* global = dlopen(a.library.c_str(), RTLD_NOW | RTLD_GLOBAL);
  ASSERT_TRUE(global) << dlerror();
  auto ma = host::Module::Load(a.folder);
  ASSERT_TRUE(ma) << ma.error().Message();
  auto mb = host::Module::Load(b.folder);
  ASSERT_TRUE(mb) << mb.error().Message();
  const std::shared_ptr<host::Module> modules[2] = {*ma, *mb};
  const Bundle* named[2] = {&a, &b};

  host::ClassID cids[2];
  std::unique_ptr<host::Instance> instances[2];
  for (int i = 0; i < 2; ++i) {
    auto classes = modules[i]->GetClasses();
    ASSERT_TRUE(classes) << classes.error().Message();
    ASSERT_EQ(classes->size(), 1u) << named[i]->name;
    EXPECT_EQ((*classes)[0].name, named[i]->name);
    cids[i] = (*classes)[0].cid;
    auto made = host::Instance::CreateFirst(modules[i]);
    ASSERT_TRUE(made) << made.error().Message();
    instances[i] = std::move(*made);
    auto params = instances[i]->GetParameters();
    ASSERT_TRUE(params) << params.error().Message();
    ASSERT_EQ(params->size(), 1u);
    EXPECT_EQ((*params)[0].title, "Gain");
  }
  EXPECT_NE(cids[0], cids[1]);
  // Each factory makes its own class only.
  EXPECT_FALSE(host::Instance::Create(modules[0], cids[1]));
  EXPECT_FALSE(host::Instance::Create(modules[1], cids[0]));

  // Each keeps its own value, and its state holds it.
  const double values[2] = {normalized(-12), normalized(6)};
  for (int i = 0; i < 2; ++i) {
    auto p = host::Processing::Start(*instances[i]);
    ASSERT_TRUE(p) << p.error().Message();
    ASSERT_FALSE((*p)->SetParameter(0, values[i]));
    ASSERT_EQ((*p)->Process(64), vst3::kResultOk);
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(instances[i]->GetNormalized(0), values[i]) << named[i]->name;
    auto state = instances[i]->GetState();
    ASSERT_TRUE(state) << state.error().Message();
    auto fresh = host::Instance::CreateFirst(modules[i]);
    ASSERT_TRUE(fresh) << fresh.error().Message();
    ASSERT_FALSE((*fresh)->SetState(*state));
    EXPECT_EQ((*fresh)->GetNormalized(0), values[i]) << named[i]->name;
    EXPECT_EQ((*fresh)->GetValueText(0, values[i]).value_or("?"), i == 0 ? "-12.00" : "6.00");
  }
  // The module in the global scope stays loaded for the process.
}

}  // namespace
