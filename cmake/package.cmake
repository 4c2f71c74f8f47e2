# The framework as a dependency.
#
# Every framework library (a tessel_library under tessel/) is exported in
# the CMake package Tessel with its folder's headers, and answers to
# Tessel::NAME in this tree as well: a product names what it links the same
# way whether it finds the installed package or builds a checkout as a part
# of its own build. The targets a product links are the few that
# tessel_target makes (Tessel::plugin, Tessel::editorkit, ...), so it never
# needs the list of libraries behind them.
#
# `cmake --install BUILD --prefix PREFIX` installs (component "framework"):
#   PREFIX/include/tessel/...      the framework libraries' public headers
#   PREFIX/include/tessel-host/... the host-side library's headers
#   PREFIX/lib/libtessel_*.a       the static libraries
#   PREFIX/bin/tessel-host         the command-line host
#   PREFIX/lib/cmake/Tessel/       the package: config, version, targets,
#                                  tessel_add_plugin, tessel_embed and the
#                                  export map
# Bundles are another component ("vst3"), left out of that install.

include(CMakePackageConfigHelpers)

set(TESSEL_PACKAGE_DIR lib/cmake/Tessel)

# tessel_export_library(NAME [EXPORT_NAME NAME] [INCLUDE_DIR DIR] [HEADERS FILE...]):
# installs and exports a library as Tessel::EXPORT_NAME (NAME by default)
# and makes that name an alias of it here. Its headers (every .h of its
# folder unless HEADERS names them; files with "_test" in their name are
# test helpers and those with "_internal" the library's own, and both stay
# behind) go to INCLUDE_DIR (include) under the
# folder's path in this tree, which is where the library's users find them.
function(tessel_export_library name)
  cmake_parse_arguments(ARG "" "EXPORT_NAME;INCLUDE_DIR" "HEADERS" ${ARGN})
  if(NOT ARG_EXPORT_NAME)
    set(ARG_EXPORT_NAME ${name})
  endif()
  if(NOT ARG_INCLUDE_DIR)
    set(ARG_INCLUDE_DIR include)
  endif()
  add_library(Tessel::${ARG_EXPORT_NAME} ALIAS ${name})
  # Products link the static libraries into their modules: their own code
  # must be position-independent as well.
  set_target_properties(${name} PROPERTIES EXPORT_NAME ${ARG_EXPORT_NAME} INTERFACE_POSITION_INDEPENDENT_CODE ON)
  target_compile_features(${name} PUBLIC cxx_std_23)
  target_include_directories(${name} INTERFACE $<INSTALL_INTERFACE:${ARG_INCLUDE_DIR}>)
  set_property(GLOBAL APPEND PROPERTY TESSEL_EXPORTED_LIBRARIES ${name})
  if(NOT TESSEL_INSTALL)
    return()
  endif()
  install(TARGETS ${name} EXPORT TesselTargets ARCHIVE DESTINATION lib COMPONENT framework)
  if(ARG_HEADERS)
    set(headers ${ARG_HEADERS})
  else()
    file(GLOB headers RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER headers EXCLUDE REGEX "_test|_internal")
  endif()
  file(RELATIVE_PATH folder ${TESSEL_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  install(FILES ${headers} DESTINATION ${ARG_INCLUDE_DIR}/${folder} COMPONENT framework)
endfunction()

# tessel_target(NAME LIBRARIES ...): Tessel::NAME, a target that links the
# libraries (framework libraries or other such targets) and nothing of its
# own. Left out when one of them is not part of this build (TESSEL_PARTS).
function(tessel_target name)
  cmake_parse_arguments(ARG "" "" "LIBRARIES" ${ARGN})
  foreach(lib IN LISTS ARG_LIBRARIES)
    if(NOT TARGET ${lib})
      return()
    endif()
  endforeach()
  add_library(tessel_target_${name} INTERFACE)
  target_link_libraries(tessel_target_${name} INTERFACE ${ARG_LIBRARIES})
  set_target_properties(tessel_target_${name} PROPERTIES EXPORT_NAME ${name})
  add_library(Tessel::${name} ALIAS tessel_target_${name})
  if(TESSEL_INSTALL)
    install(TARGETS tessel_target_${name} EXPORT TesselTargets COMPONENT framework)
  endif()
endfunction()

# The system libraries the exported libraries link, as the package config
# finds them again on the product's machine: an imported target NS::NAME of
# a find module as find_dependency(NS), a pkg-config target PkgConfig::P
# made again by pkg_check_modules with the modules it was made of here.
function(_tessel_package_dependencies out)
  get_property(libraries GLOBAL PROPERTY TESSEL_EXPORTED_LIBRARIES)
  set(packages "")
  set(pkgconfig "")
  foreach(target IN LISTS libraries)
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    if(NOT links)
      continue()
    endif()
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link MATCHES "^PkgConfig::(.+)$")
        list(APPEND pkgconfig ${CMAKE_MATCH_1})
      elseif(link MATCHES "^([A-Za-z0-9_]+)::" AND NOT CMAKE_MATCH_1 STREQUAL "Tessel")
        list(APPEND packages ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES packages)
  list(REMOVE_DUPLICATES pkgconfig)
  set(text "")
  foreach(package IN LISTS packages)
    string(APPEND text "find_dependency(${package})\n")
  endforeach()
  if(pkgconfig)
    string(APPEND text "find_dependency(PkgConfig)\n")
  endif()
  foreach(prefix IN LISTS pkgconfig)
    # What pkg_check_modules was given here, without its options.
    set(modules ${__pkg_config_arguments_${prefix}})
    list(REMOVE_ITEM modules REQUIRED QUIET IMPORTED_TARGET GLOBAL NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH)
    if(NOT modules)
      message(FATAL_ERROR "Tessel package: PkgConfig::${prefix} is linked by a framework library, "
                          "but its modules are unknown: make it with pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ...)")
    endif()
    list(JOIN modules " " modules)
    string(APPEND text "_tessel_pkg_config(${prefix} ${modules})\n")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Writes and installs the package. Called once, after every library.
function(tessel_package)
  # The command-line host, as Tessel::tessel-host (and in PREFIX/bin).
  if(TARGET tessel-host)
    add_executable(Tessel::tessel-host ALIAS tessel-host)
  endif()
  if(NOT TESSEL_INSTALL)
    return()
  endif()
  if(TARGET tessel-host)
    install(TARGETS tessel-host EXPORT TesselTargets RUNTIME DESTINATION bin COMPONENT framework)
  endif()
  # tessel-host check preloads its real-time watch from beside itself.
  if(TARGET tessel_rtwatch)
    install(TARGETS tessel_rtwatch LIBRARY DESTINATION bin COMPONENT framework)
  endif()
  _tessel_package_dependencies(TESSEL_PACKAGE_DEPENDENCIES)
  set(dir ${PROJECT_BINARY_DIR}/package)
  configure_package_config_file(${TESSEL_SOURCE_DIR}/cmake/TesselConfig.cmake.in ${dir}/TesselConfig.cmake
    INSTALL_DESTINATION ${TESSEL_PACKAGE_DIR})
  # A product asking for 1.x is served by any 1.y with y >= x.
  write_basic_package_version_file(${dir}/TesselConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(EXPORT TesselTargets NAMESPACE Tessel:: DESTINATION ${TESSEL_PACKAGE_DIR} COMPONENT framework)
  get_property(map GLOBAL PROPERTY TESSEL_EXPORTS_MAP)
  install(FILES ${dir}/TesselConfig.cmake ${dir}/TesselConfigVersion.cmake
                ${TESSEL_SOURCE_DIR}/cmake/TesselPlugin.cmake ${TESSEL_SOURCE_DIR}/cmake/embed.cmake
          DESTINATION ${TESSEL_PACKAGE_DIR} COMPONENT framework)
  install(FILES ${map} DESTINATION ${TESSEL_PACKAGE_DIR} RENAME exports.map COMPONENT framework)
endfunction()
