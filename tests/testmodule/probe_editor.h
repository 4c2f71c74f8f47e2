#pragma once

// The probe's editor: it needs no window system, records every call it
// receives in the probe's control block, can be made to fail or throw in
// any callback, and runs EditorActions on its context for the tests.

#include <memory>

#include "tessel/plugin/editor.h"
#include "tests/testmodule/probe_control.h"

namespace tessel::probe {

// The editor for the instance's control block (null when editorKind is 2
// or CreateEditor is made to fail).
std::unique_ptr<plugin::EditorView> newProbeEditor(Instance* ctl, plugin::EditorContext ctx);

}  // namespace tessel::probe
