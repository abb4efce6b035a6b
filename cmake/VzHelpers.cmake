# Shared build helpers.
include(GoogleTest)

if(VZ_WINDOWS)
  # Built into every Windows test program (compiled once for all of them).
  add_library(vz_crashexit OBJECT ${CMAKE_CURRENT_LIST_DIR}/crashexit_win.cpp)
endif()

# Locks on what each Wine prefix holds for itself: under Wine every test
# program runs in a prefix state of its own (scripts/wine-test), so these
# locks hold only between the native tests.
set(VZ_PREFIX_LOCKS setscan_ini pixip_category)

# vz_add_test(NAME name SOURCES ... [LIBS ...] [LOCK resource] [TIMEOUT s])
# A GoogleTest program. Natively each test case is its own CTest test; under
# Wine the whole program is one CTest test, since every Wine process start
# costs far more than the tests themselves. Under Wine the programs run side
# by side, each in its own prefix state (its own SETSCAN.INI, registry and
# temporary folder, where the virtual scanner keeps its state), so only a
# LOCK on something outside the prefix holds between them.
function(vz_add_test)
  cmake_parse_arguments(T "" "NAME;LOCK;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} gmock gtest_main)
  if(VZ_WINDOWS)
    # A crash fails the program at once; no debugger holds it.
    target_link_libraries(${T_NAME} PRIVATE vz_crashexit)
    add_test(NAME ${T_NAME}
             COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-test ${CMAKE_BINARY_DIR}/teststate/${T_NAME}
                     ${CMAKE_BINARY_DIR}/wineprefix $<TARGET_FILE:${T_NAME}> --gtest_brief=1
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    # The longest programs start first, so that none is left running alone
    # at the end of a parallel run.
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} COST ${T_TIMEOUT})
    if(T_LOCK AND NOT T_LOCK IN_LIST VZ_PREFIX_LOCKS)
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

# Precompiled headers: the Windows headers and the test framework's, which
# most sources include and which cost more to compile than many a source
# itself, are compiled once per tree and kind of target instead of once per
# source; so is the driver framework's widest header (the driver class and
# all it pulls in) for the targets built on it (vz_precompile_framework). Loading a precompiled header has its own cost, which grows with
# its size: the standard library's headers are left out, and the Windows
# headers go only to targets with a source that includes them (portable
# code may use names they define as macros). A header precompiled with
# other settings than a target's (PIC or PIE, the test framework's macros)
# would be passed over, so there is one for each combination in use. Test
# programs keep line tables only (-g1): enough for the file and line of a
# crash or a sanitizer report, at a fraction of the compile time. Windows
# test programs compile their own code at -O1, a quarter faster than -O2;
# the code they test is built as it ships.

# Test programs link with LLVM's linker where scripts/setup has put it beside
# the cross linker: GNU ld takes many times as long for Windows programs with
# debug information. The programs and libraries that ship keep GNU ld.
if(VZ_WINDOWS AND EXISTS "${CMAKE_LINKER}.lld")
  set(VZ_TEST_LINKER_OPTIONS -fuse-ld=lld -fno-use-linker-plugin)
endif()

set(VZ_TEST_COMPILE_OPTIONS -g1)
if(VZ_WINDOWS)
  list(APPEND VZ_TEST_COMPILE_OPTIONS -O1)
endif()

# The target holding the precompiled headers for one kind of target.
function(vz_pch_donor kind out)
  set(donor vz_pch_${kind})
  if(NOT TARGET ${donor})
    set(source ${CMAKE_BINARY_DIR}/vz_pch.cpp)
    if(NOT EXISTS ${source})
      file(WRITE ${source} "// Holds the precompiled headers of the tree.\n")
    endif()
    add_library(${donor} OBJECT ${source})
    if(kind MATCHES "win")
      target_precompile_headers(${donor} PRIVATE <windows.h>)
    endif()
    if(kind MATCHES "fw")
      target_precompile_headers(${donor} PRIVATE <sdklib/sdkdrvr.h>)
    endif()
    if(kind MATCHES "test")
      target_link_libraries(${donor} PRIVATE gmock)
      target_compile_options(${donor} PRIVATE ${VZ_TEST_COMPILE_OPTIONS})
      target_precompile_headers(${donor} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
    endif()
    if(kind MATCHES "exe")
      set_target_properties(${donor} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${donor} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
    endif()
  endif()
  set(${out} ${donor} PARENT_SCOPE)
endfunction()

# vz_precompile_framework(target...): targets whose sources nearly all
# include the driver framework's driver class get it precompiled. Only where
# nearly all do: loading the larger header costs each source that does not.
function(vz_precompile_framework)
  set_target_properties(${ARGN} PROPERTIES VZ_PCH_FRAMEWORK ON)
endfunction()

# The C++ targets defined in `dir` and the folders below it.
function(vz_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vz_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Call once, after every target is defined: gives each C++ target its
# precompiled headers, and test programs their compile and link options.
function(vz_finish_targets)
  vz_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       OR NOT dir MATCHES "^${CMAKE_SOURCE_DIR}(/|$)" OR NOT sources MATCHES "\\.(cpp|cc)(;|$)")
      continue()
    endif()
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(libs MATCHES "(^|;)(gtest|gmock|gtest_main|gmock_main)(;|$)")
      set(kind test)
      target_compile_options(${target} PRIVATE ${VZ_TEST_COMPILE_OPTIONS})
      if(type STREQUAL "EXECUTABLE" AND VZ_TEST_LINKER_OPTIONS)
        target_link_options(${target} PRIVATE ${VZ_TEST_LINKER_OPTIONS})
      endif()
    else()
      set(kind lib)
    endif()
    if(VZ_WINDOWS)
      foreach(source IN LISTS sources)
        if(source MATCHES "\\.(cpp|cc)$" AND NOT source MATCHES "^\\$<")
          cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
          file(STRINGS ${source} windows REGEX "^[ \t]*#[ \t]*include[ \t]*<windows\\.h>" LIMIT_COUNT 1)
          if(windows)
            string(APPEND kind _win)
            break()
          endif()
        endif()
      endforeach()
    endif()
    get_target_property(framework ${target} VZ_PCH_FRAMEWORK)
    if(framework AND kind MATCHES "win")
      string(APPEND kind _fw)
    endif()
    if(kind STREQUAL "lib")
      continue()
    endif()
    if(type STREQUAL "EXECUTABLE" AND CMAKE_POSITION_INDEPENDENT_CODE AND CMAKE_CXX_COMPILE_OPTIONS_PIE)
      string(APPEND kind _exe)
    endif()
    vz_pch_donor(${kind} donor)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  endforeach()
endfunction()
