// tessel-host: a command-line VST 3 host for Linux.
//
//   tessel-host info BUNDLE
//   tessel-host process BUNDLE IN.wav OUT.wav [--set ID=VALUE]... [--automate ID@SECONDS=VALUE]...
//                       [--block N] [--rate HZ]
//   tessel-host bench BUNDLE [--block N] [--changes K] [--seconds S] [--instances M]
//   tessel-host state BUNDLE --save FILE [--set ID=VALUE]...
//   tessel-host state BUNDLE --load FILE
//   tessel-host editor BUNDLE [--class N] [--scale F] [--seconds S] [--set ID=VALUE]...
//                      [--click X,Y]... [--double-click X,Y]... [--drag X,Y:DX,DY[:shift]]...
//                      [--wheel X,Y:N]... [--key NAME[:shift]]... [--size WxH]...
//                      [--play FILE.wav] [--screenshot FILE.png]
//   tessel-host check BUNDLE [--class N] [--only GROUPS] [--strict] [--json FILE] [--timeout S]
//                     [--xvfb]
//
// Every failure is one line "tessel-host: ..." on standard error and exit
// status 1; bad usage exits with 2.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/core/fault.h"
#include "tools/tessel-host/commands.h"

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  tessel-host info BUNDLE\n"
    "  tessel-host process BUNDLE IN.wav OUT.wav [--set ID=VALUE]... "
    "[--automate ID@SECONDS=VALUE]... [--block N] [--rate HZ]\n"
    "  tessel-host bench BUNDLE [--block N] [--changes K] [--seconds S] [--instances M]\n"
    "  tessel-host state BUNDLE --save FILE [--set ID=VALUE]...\n"
    "  tessel-host state BUNDLE --load FILE\n"
    "  tessel-host editor BUNDLE [--class N] [--scale F] [--seconds S] [--set ID=VALUE]...\n"
    "                     [--click X,Y]... [--double-click X,Y]... [--drag X,Y:DX,DY[:shift]]...\n"
    "                     [--wheel X,Y:N]... [--key NAME[:shift]]... [--size WxH]...\n"
    "                     [--play FILE.wav] [--screenshot FILE.png]\n"
    "  tessel-host check BUNDLE [--class N] [--only GROUPS] [--strict] [--json FILE] [--timeout S] "
    "[--xvfb]\n"
    "\n"
    "BUNDLE is a NAME.vst3 folder or the module's .so file. Parameter values are\n"
    "normalised (0 to 1); --automate times are seconds into the input file.\n"
    "--rate sets only the sample rate given to the plug-in; the audio is not\n"
    "resampled.\n"
    "editor opens the plug-in's editor on the X display that DISPLAY names and makes\n"
    "the gestures in the order given, with XTEST at editor pixels, printing every\n"
    "gesture step the host receives: --click, --double-click, --drag (by DX,DY,\n"
    ":shift holds Shift), --wheel (N steps, up for N > 0), --key (Up, Down, Left,\n"
    "Right, Tab, Space, Return, Escape, BackSpace, Delete, Home, End, PageUp,\n"
    "PageDown, a letter or a digit), --size (a window resize: checkSizeConstraint,\n"
    "then onSize). --play runs the processor on the file in real time meanwhile,\n"
    "looping it; --screenshot writes the drawn editor as a PNG and exits.\n"
    "check holds the bundle to what hosts rely on, in the groups module, component,\n"
    "parameters, processing, state, threads, editor and realtime (each in a process\n"
    "of its own); it exits with 0 exactly when no check failed (--strict: and none\n"
    "warned).\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace tessel::host::cli;
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string_view command = argv[1];
  if (command == "help" || command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  // check answers its own exit status.
  if (command == "check" || command == "__check-group") {
    try {
      return command == "check" ? Check(args) : CheckGroup(args);
    } catch (...) {
      std::fflush(stdout);
      std::fprintf(stderr, "tessel-host: %s\n", tessel::DescribeCurrentException().text.c_str());
      return 1;
    }
  }

  tessel::Error (*run)(std::span<const std::string>) = nullptr;
  if (command == "info")
    run = Info;
  else if (command == "process")
    run = Process;
  else if (command == "bench")
    run = Bench;
  else if (command == "state")
    run = State;
  else if (command == "editor")
    run = Editor;
  if (run == nullptr) {
    std::fprintf(stderr, "tessel-host: unknown command \"%s\" (run tessel-host help)\n",
                 std::string(command).c_str());
    return 2;
  }

  tessel::Error err;
  try {
    err = run(args);
  } catch (...) {
    err = tessel::Error::New(tessel::DescribeCurrentException().text);
  }
  if (err) {
    std::string msg = err.Message();
    // One line, whatever the plug-in's or the library's text holds.
    for (size_t i = msg.find('\n'); i != std::string::npos; i = msg.find('\n', i)) {
      msg.replace(i, 1, "; ");
    }
    std::fflush(stdout);
    std::fprintf(stderr, "tessel-host: %s\n", msg.c_str());
    return 1;
  }
  return 0;
}
