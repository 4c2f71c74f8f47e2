// Linked whole into each module (a library of its own, which nothing but
// modules links): what the module gives back when it is unloaded, beyond
// its own static objects.
//
// The C++ runtime is linked into the module, and with it libstdc++'s
// emergency buffer for exceptions thrown when memory runs out, 72 704 bytes
// allocated while the module loads and never freed by the runtime itself.
// A host that loads and unloads the module (scanning, closing projects)
// would lose that much on every cycle. __gnu_cxx::__freeres is the
// runtime's own hook for releasing it (memory checkers call it at exit).
// It runs from the last static destructor of the module, after everything
// else of the module's is gone; an exception after it still works, it is
// only no longer served from the emergency buffer.
#include <version>  // defines __GLIBCXX__ for libstdc++

#if defined(__GLIBCXX__)

namespace __gnu_cxx {
void __freeres();
}  // namespace __gnu_cxx

namespace {

struct runtimeRelease {
  runtimeRelease() = default;
  runtimeRelease(const runtimeRelease&) = delete;
  runtimeRelease& operator=(const runtimeRelease&) = delete;
  ~runtimeRelease() { __gnu_cxx::__freeres(); }
};

// Constructed before the module's other static objects, so destroyed after
// them.
__attribute__((init_priority(101))) runtimeRelease atUnload;

}  // namespace

#endif
