# tessel_add_plugin: the one way a VST 3 bundle is made, for the products
# and test modules of this tree and for a product outside it (installed with
# the package, and read by a build of this checkout as well).
include_guard(GLOBAL)

# Where `cmake --install` puts bundles (component "vst3"): the folder hosts
# scan for a user's plug-ins. An absolute path stays what it is whatever
# --prefix says; a relative one is taken under the install prefix.
if("$ENV{HOME}" STREQUAL "")
  set(_tessel_vst3_default lib/vst3)
else()
  set(_tessel_vst3_default "$ENV{HOME}/.vst3")
endif()
set(TESSEL_VST3_DIR "${_tessel_vst3_default}" CACHE PATH "Where cmake --install puts VST 3 bundles")
unset(_tessel_vst3_default)

# tessel_add_plugin(NAME SOURCES file... [LIBRARIES lib...] [EXPORT_MAP file] [NO_INSTALL])
#
# Makes the bundle NAME.vst3/Contents/x86_64-linux/NAME.so in the project's
# build folder from the sources, which register the product (a
# tessel::runtime::Product) when the module loads, linked with Tessel::plugin
# and the LIBRARIES (Tessel::editorkit for an editor on the kit, the
# product's own libraries).
#
# The module lives inside someone else's process: it is compiled with hidden
# visibility and exports exactly the names of the framework's export map
# (EXPORT_MAP names another linker version script, for test modules that
# export more); it binds its own references locally (-Bsymbolic), so two
# modules built on the framework never call into each other; it carries the
# C++ runtime inside and gives back what that runtime keeps when it is
# unloaded; nothing in it may stay undefined (-z defs). The framework's
# exported functions are not all referenced from inside the module, so the
# libraries that hold them are linked whole.
#
# The bundle is installed into TESSEL_VST3_DIR by `cmake --install`, in the
# component "vst3" (unless NO_INSTALL: bundles made only for tests). The
# target's TESSEL_BUNDLE_DIR property is the bundle's folder, for tests that
# load it:
#   target_compile_definitions(t PRIVATE BUNDLE="$<TARGET_PROPERTY:NAME,TESSEL_BUNDLE_DIR>")
function(tessel_add_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "NO_INSTALL" "EXPORT_MAP" "SOURCES;LIBRARIES")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tessel_add_plugin(${name}): unknown arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  # The name is the bundle's folder, the module's file and a target: letters,
  # digits and _ . + - only, not starting with . + or -.
  if(NOT name MATCHES "^[A-Za-z0-9_][A-Za-z0-9_.+-]*$")
    message(FATAL_ERROR "tessel_add_plugin(\"${name}\"): not a valid bundle name: use letters, digits "
                        "and _ . + - only, starting with a letter, a digit or _")
  endif()
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "tessel_add_plugin(${name}): no SOURCES: a plug-in needs at least the source "
                        "that registers its product")
  endif()
  foreach(lib IN ITEMS Tessel::plugin Tessel::tessel_bridge Tessel::tessel_runtime Tessel::tessel_vst3
                       Tessel::tessel_unload)
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "tessel_add_plugin(${name}): ${lib} is missing: find_package(Tessel) "
                          "or add_subdirectory of a Tessel checkout comes first")
    endif()
  endforeach()
  if(ARG_EXPORT_MAP)
    get_filename_component(map "${ARG_EXPORT_MAP}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  else()
    get_property(map GLOBAL PROPERTY TESSEL_EXPORTS_MAP)
  endif()

  set(bundle ${PROJECT_BINARY_DIR}/${name}.vst3)
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    # A generator expression keeps multi-configuration generators from
    # adding a folder per configuration.
    LIBRARY_OUTPUT_DIRECTORY ${bundle}/Contents/x86_64-linux$<0:>
    LINK_DEPENDS ${map}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    TESSEL_BUNDLE_DIR ${bundle})
  if(DEFINED TESSEL_WARNINGS)
    target_compile_options(${name} PRIVATE ${TESSEL_WARNINGS})
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # Linked whole (the libraries named here as well, so that they are built
  # first): the module's entry points and interface tables (bridge), the
  # entry points they call (runtime, vst3), and what the module gives back
  # at unload (unload).
  target_link_libraries(${name} PRIVATE Tessel::plugin Tessel::tessel_unload ${ARG_LIBRARIES})
  target_link_options(${name} PRIVATE
    "LINKER:--whole-archive"
    $<TARGET_FILE:Tessel::tessel_bridge> $<TARGET_FILE:Tessel::tessel_runtime>
    $<TARGET_FILE:Tessel::tessel_vst3> $<TARGET_FILE:Tessel::tessel_unload>
    "LINKER:--no-whole-archive"
    "LINKER:--version-script=${map}"
    "LINKER:-Bsymbolic"
    -static-libstdc++ -static-libgcc)
  if(NOT TESSEL_SANITIZE)
    # Sanitizer runtimes live in the host executable; otherwise nothing may
    # stay undefined.
    target_link_options(${name} PRIVATE "LINKER:-z,defs")
  endif()

  if(NOT ARG_NO_INSTALL)
    # The tree's own products are installed on request only (the default
    # install of the tree is the framework); a product's bundle is what its
    # project installs.
    set(only_asked "")
    if(TESSEL_BUNDLES_ON_REQUEST)
      set(only_asked EXCLUDE_FROM_ALL)
    endif()
    install(DIRECTORY ${bundle} DESTINATION ${TESSEL_VST3_DIR} USE_SOURCE_PERMISSIONS COMPONENT vst3 ${only_asked})
  endif()
endfunction()
