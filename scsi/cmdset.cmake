# The scanner's command set, device information and the calibration cache.
# Portable: built natively too, so its tests run under the sanitizers.
add_library(vz_cmdset STATIC
  ${CMAKE_CURRENT_LIST_DIR}/scancmds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/readsend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devinfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calibtables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gammacache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calibloader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scannerops.cpp)
target_link_libraries(vz_cmdset PUBLIC scsicmd)

vz_add_test(NAME cmdset_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/cmdblocks_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/devinfo_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/calibcache_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/scannerops_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/cmdport_test.cpp
  LIBS vz_cmdset)

if(VZ_WINDOWS)
  # Where the calibration cache lives is Windows' own question.
  target_sources(vz_cmdset PRIVATE ${CMAKE_CURRENT_LIST_DIR}/calibpath_win.cpp)
  vz_add_test(NAME cmdset_win_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/calibpath_win_test.cpp
    LIBS vz_cmdset)
endif()

# Against the virtual scanner, when it is part of the build.
if(TARGET simscanner)
  vz_add_test(NAME cmdset_sim_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/simscanner_cmdset_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/scannercmdset_test.cpp
    LIBS vz_cmdset scsicmd simscanner)
endif()

# Under Wine, over the ASPI stand-in that carries the blocks to the virtual
# scanner.
if(VZ_WINDOWS AND TARGET simscanner AND TARGET wnaspi32)
  vz_add_test(NAME cmdset_wine_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/cmdset_wine_test.cpp
    LIBS vz_cmdset scsiwin simscanner TIMEOUT 120)
  add_dependencies(cmdset_wine_tests wnaspi32)
endif()
