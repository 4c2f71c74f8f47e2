#pragma once

// The module's front door: the three functions every VST 3 module exports,
// and the bridge-level functions behind them.

#include "tessel/core/export.h"
#include "tessel/vst3/abi.h"

extern "C" {

TESSEL_EXPORT bool ModuleEntry(void* sharedLibraryHandle);
TESSEL_EXPORT bool ModuleExit();
TESSEL_EXPORT tessel::vst3::IPluginFactory* GetPluginFactory();

TESSEL_EXPORT bool tesselModuleEntry(void* sharedLibraryHandle);
TESSEL_EXPORT bool tesselModuleExit();
TESSEL_EXPORT tessel::vst3::IPluginFactory* tesselGetPluginFactory();

}  // extern "C"
