#pragma once

// The commands of tessel-host. Each takes the arguments after its name,
// prints its results on standard output and returns an error for main to
// print as one line.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tessel/core/error.h"
#include "tessel/core/result.h"
#include "tools/hostlib/instance.h"
#include "tools/hostlib/module.h"

namespace tessel::host::cli {

Error Info(std::span<const std::string> args);
Error Process(std::span<const std::string> args);
Error Bench(std::span<const std::string> args);
Error State(std::span<const std::string> args);
Error Editor(std::span<const std::string> args);
// tessel-host check prints its own results and answers the exit status;
// CheckGroup is the hidden sub-command that runs one group of it.
int Check(std::span<const std::string> args);
int CheckGroup(std::span<const std::string> args);

// Loads a bundle's module and keeps its code and data mapped until the
// process ends, even after the last Module owner has called ModuleExit and
// closed it: most hosts never unmap a module before they exit, and
// LeakSanitizer can then still see what a module's own runtime keeps
// (a statically linked C++ runtime's emergency exception pool, for one).
Result<std::shared_ptr<Module>> LoadModule(const std::string& bundle);

// The module of a bundle and the first class of the "Audio Module Class"
// category.
struct Effect {
  std::shared_ptr<Module> module;
  ClassInfo cls;
};
Result<Effect> LoadEffect(const std::string& bundle);

// The class --class names by its index, which must be of the "Audio Module
// Class" category, or without it the first class of that category.
Result<ClassInfo> ChooseClass(const Module& module, std::optional<int64_t> index);

// A new instance of the effect's class; errors name the class.
Result<std::unique_ptr<Instance>> NewInstance(const Effect& e);

// An error when no parameter has the ID.
Error CheckParameter(const std::vector<ParamDesc>& params, vst3::ParamID id);

}  // namespace tessel::host::cli
