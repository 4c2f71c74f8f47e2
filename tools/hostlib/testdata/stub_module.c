/* Stand-ins for broken modules: each build defines which entry points exist. */
#include <stdbool.h>
#include <stddef.h>

#define EXPORT __attribute__((visibility("default")))

#if defined(STUB_ENTRY)
EXPORT bool ModuleEntry(void* handle) { (void)handle; return STUB_ENTRY; }
EXPORT bool ModuleExit(void) { return true; }
#endif
#if defined(STUB_FACTORY)
EXPORT void* GetPluginFactory(void) { return NULL; }
#endif
EXPORT int stub_module_marker = 1;
