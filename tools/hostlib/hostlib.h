#pragma once

// The whole host library: loading modules, creating and driving instances,
// and the host objects handed to plug-ins.

#include "tools/hostlib/automation.h"         // IWYU pragma: export
#include "tools/hostlib/component_handler.h"  // IWYU pragma: export
#include "tools/hostlib/errors.h"             // IWYU pragma: export
#include "tools/hostlib/event_list.h"         // IWYU pragma: export
#include "tools/hostlib/host_application.h"   // IWYU pragma: export
#include "tools/hostlib/instance.h"           // IWYU pragma: export
#include "tools/hostlib/memory_stream.h"      // IWYU pragma: export
#include "tools/hostlib/module.h"             // IWYU pragma: export
#include "tools/hostlib/parameter_changes.h"  // IWYU pragma: export
#include "tools/hostlib/plug_frame.h"         // IWYU pragma: export
#include "tools/hostlib/processing.h"         // IWYU pragma: export
#include "tools/hostlib/ref.h"                // IWYU pragma: export
#include "tools/hostlib/run_loop.h"           // IWYU pragma: export
#include "tools/hostlib/text.h"               // IWYU pragma: export
