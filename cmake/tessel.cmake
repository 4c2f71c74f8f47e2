# Shared build rules for every folder of the project.

set(TESSEL_WARNINGS -Wall -Wextra -Wpedantic -Werror)

if(TESSEL_SANITIZE)
  string(REPLACE ";" "," _tessel_san "${TESSEL_SANITIZE}")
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
function(tessel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${TESSEL_WARNINGS})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# tessel_test(NAME SOURCES... DEPS ...): a GoogleTest binary registered with CTest.
function(tessel_test name)
  if(NOT TESSEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TESSEL_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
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
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()

# tessel_fuzz(NAME SOURCES... DEPS ...): a libFuzzer target (TESSEL_FUZZ builds, clang).
function(tessel_fuzz name)
  if(NOT TESSEL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TESSEL_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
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

# tessel_vst3_module(NAME SOURCES... DEPS ... [EXPORTS map]): the VST 3
# bundle NAME.vst3/Contents/x86_64-linux/NAME.so in the build tree. The
# module exports exactly the names of its version script, binds its own
# references locally (two modules built from this framework never call into
# each other) and carries the C++ runtime inside.
function(tessel_vst3_module name)
  cmake_parse_arguments(ARG "" "EXPORTS" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_EXPORTS)
    set(ARG_EXPORTS ${TESSEL_EXPORTS_MAP})
  endif()
  # unload.cpp: what the module gives back when it is unloaded (the C++
  # runtime linked into it).
  add_library(${name} MODULE ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tessel/bridge/unload.cpp)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${name}.vst3/Contents/x86_64-linux
    LINK_DEPENDS ${ARG_EXPORTS})
  target_compile_options(${name} PRIVATE ${TESSEL_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # The framework's exported functions are not all referenced from inside
  # the module, so its libraries are linked whole.
  target_link_libraries(${name} PRIVATE tessel_bridge ${ARG_DEPS})
  target_link_options(${name} PRIVATE
    "LINKER:--whole-archive"
    $<TARGET_FILE:tessel_bridge> $<TARGET_FILE:tessel_runtime> $<TARGET_FILE:tessel_vst3>
    "LINKER:--no-whole-archive"
    "LINKER:--version-script=${ARG_EXPORTS}"
    "LINKER:-Bsymbolic"
    -static-libstdc++ -static-libgcc)
  if(NOT TESSEL_SANITIZE)
    # Sanitizer runtimes live in the host executable; otherwise nothing may
    # stay undefined.
    target_link_options(${name} PRIVATE "LINKER:-z,defs")
  endif()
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
