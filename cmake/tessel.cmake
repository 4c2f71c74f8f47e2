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
