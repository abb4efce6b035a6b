# Shared build helpers.
include(GoogleTest)

# vz_add_test(NAME name SOURCES ... [LIBS ...] [LOCK resource] [TIMEOUT s])
# A GoogleTest program. Natively each test case is its own CTest test; under
# Wine the whole program is one CTest test, since every Wine process start
# costs far more than the tests themselves.
function(vz_add_test)
  cmake_parse_arguments(T "" "NAME;LOCK;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} gmock gtest_main)
  if(VZ_WINDOWS)
    # A crash fails the program at once; no debugger holds it.
    target_sources(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/crashexit_win.cpp)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
    if(T_LOCK)
      set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK ${T_LOCK})
    endif()
  else()
    set(props TIMEOUT ${T_TIMEOUT})
    if(T_LOCK)
      list(APPEND props RESOURCE_LOCK ${T_LOCK})
    endif()
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
  endif()
endfunction()

# vz_add_benchmark(NAME name_bench SOURCES ... [LIBS ...]): a Google
# Benchmark program, native only. scripts/bench builds and runs every one
# (the list is written to benchmarks.list in the build tree).
function(vz_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT B_NAME MATCHES "_bench$")
    message(FATAL_ERROR "vz_add_benchmark: name ${B_NAME} must end in _bench")
  endif()
  if(VZ_WINDOWS OR NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY VZ_BENCHMARKS "${B_NAME}|$<TARGET_FILE:${B_NAME}>")
endfunction()

# Writes the registered benchmarks, one "name|program" a line.
function(vz_write_benchmark_list)
  get_property(benches GLOBAL PROPERTY VZ_BENCHMARKS)
  list(JOIN benches "\n" text)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/benchmarks.list CONTENT "${text}\n")
endfunction()

# vz_def_dll(target file.def): export by the names and ordinals of a .def file.
function(vz_def_dll target deffile)
  target_sources(${target} PRIVATE ${deffile})
  set_target_properties(${target} PROPERTIES PREFIX "")
endfunction()
