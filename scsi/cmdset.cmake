# The scanner's command set, device information and the calibration cache.
# Portable: built natively too, so its tests run under the sanitizers.
add_library(vz_cmdset STATIC
  ${CMAKE_CURRENT_LIST_DIR}/calibtables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gammacache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calibloader.cpp)

vz_add_test(NAME cmdset_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/calibcache_test.cpp
  LIBS vz_cmdset)
