# Shared build rules for every folder of the project.

get_filename_component(TESSEL_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/TesselPlugin.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/embed.cmake)

# Warnings are errors in this tree's own builds; a product that builds the
# framework as a part of its own (add_subdirectory, FetchContent) gets the
# warnings of its compiler without them stopping its build.
set(TESSEL_WARNINGS -Wall -Wextra -Wpedantic)
if(PROJECT_IS_TOP_LEVEL)
  list(APPEND TESSEL_WARNINGS -Werror)
endif()

if(TESSEL_SANITIZE)
  string(REPLACE ";" "," _tessel_san "${TESSEL_SANITIZE}")
  # The sanitizer builds are for finding faults, not for speed: -O1 (what the
  # sanitizers are made for) and line tables only (-g1, enough for their
  # stacks) compile in about half the time of -O2 -g.
  add_compile_options(-O1 -g1)
  add_compile_options(-fsanitize=${_tessel_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_tessel_san})
endif()

if(TESSEL_FUZZ)
  # Coverage for libFuzzer in every object; only fuzz targets link its driver.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Adds a folder when it exists and is selected by TESSEL_PARTS.
function(tessel_part dir)
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    return()
  endif()
  if(TESSEL_PARTS)
    list(FIND TESSEL_PARTS ${dir} _idx)
    if(_idx EQUAL -1)
      return()
    endif()
  endif()
  add_subdirectory(${dir})
endfunction()

# tessel_library(NAME SOURCES... DEPS ...): a static library of project code.
# A library whose folder is under tessel/ is part of the framework: it is
# installed and exported with its folder's headers and answers to
# Tessel::NAME in this tree too (cmake/package.cmake).
function(tessel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${TESSEL_SOURCE_DIR}>)
  target_compile_options(${name} PRIVATE ${TESSEL_WARNINGS})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${TESSEL_SOURCE_DIR}/tessel/" _at)
  if(_at EQUAL 0)
    tessel_export_library(${name})
  endif()
endfunction()

# tessel_test(NAME SOURCES... DEPS ... [LABELS ...]): a GoogleTest binary
# registered with CTest. A test labelled stress is also built by the target
# tessel_stress (the ThreadSanitizer run builds only that).
function(tessel_test name)
  if(NOT TESSEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # A test's own code needs no more than -O1: the code under test is the
  # libraries' and the modules', built as they ship, and the tests'
  # assertions compile in about a third less time than at -O3.
  target_compile_options(${name} PRIVATE ${TESSEL_WARNINGS} $<$<CONFIG:Release>:-O1>)
  target_include_directories(${name} PRIVATE ${TESSEL_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if("stress" IN_LIST ARG_LABELS)
    add_dependencies(tessel_stress ${name})
  endif()
endfunction()

# tessel_bench(NAME SOURCES... DEPS ...): a Google Benchmark binary (not run by CTest).
function(tessel_bench name)
  if(NOT TESSEL_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TESSEL_WARNINGS})
  target_include_directories(${name} PRIVATE ${TESSEL_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()

# tessel_use_bundles(TARGET MACRO BUNDLE [MACRO BUNDLE ...]): TARGET (a test
# or benchmark, when it is built) loads bundles of this tree at run time:
# each is built before it, and MACRO is the string of its folder. A bundle
# that is not part of this build (a test module when the tests are not) is
# not waited for; MACRO names where it would be, and the program finds it
# missing when it runs.
function(tessel_use_bundles target)
  if(NOT TARGET ${target})
    return()
  endif()
  set(pairs ${ARGN})
  list(LENGTH pairs n)
  math(EXPR odd "${n} % 2")
  if(n EQUAL 0 OR odd)
    message(FATAL_ERROR "tessel_use_bundles(${target}): takes pairs of a macro and a bundle")
  endif()
  while(pairs)
    list(POP_FRONT pairs macro bundle)
    if(TARGET ${bundle})
      add_dependencies(${target} ${bundle})
      target_compile_definitions(${target} PRIVATE ${macro}="$<TARGET_PROPERTY:${bundle},TESSEL_BUNDLE_DIR>")
    else()
      target_compile_definitions(${target} PRIVATE ${macro}="${PROJECT_BINARY_DIR}/${bundle}.vst3")
    endif()
  endwhile()
endfunction()

# tessel_fuzz(NAME SOURCES... DEPS ...): a libFuzzer target (TESSEL_FUZZ builds, clang).
function(tessel_fuzz name)
  if(NOT TESSEL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TESSEL_WARNINGS})
  target_include_directories(${name} PRIVATE ${TESSEL_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # scripts/test reads the list of targets and their seed corpora.
  set(entry "$<TARGET_FILE:${name}>")
  if(ARG_CORPUS)
    string(APPEND entry " ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS}")
  endif()
  set_property(GLOBAL APPEND PROPERTY TESSEL_FUZZ_TARGETS "${entry}")
endfunction()

# Writes build/<preset>/fuzz-targets.txt: one "executable seed-corpus" line per target.
function(tessel_write_fuzz_list)
  get_property(targets GLOBAL PROPERTY TESSEL_FUZZ_TARGETS)
  list(JOIN targets "\n" content)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz-targets.txt CONTENT "${content}\n")
endfunction()

# tessel_x11_test(NAME): the test needs the private X servers that
# scripts/with-xvfb starts (TESSEL_TEST_DISPLAY, TESSEL_TEST_DISPLAY16) and
# fails without them. Such tests run one at a time: they share one
# server's pointer, keyboard and focus.
function(tessel_x11_test name)
  if(NOT TEST ${name})
    return()
  endif()
  set_property(TEST ${name} APPEND PROPERTY LABELS x11)
  set_property(TEST ${name} PROPERTY RESOURCE_LOCK x11)
endfunction()
