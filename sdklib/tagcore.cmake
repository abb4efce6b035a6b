# Portable tag machinery: values, choices, measures, the default-value table
# and capabilities, the tag classes and the tag table. Built natively too.
add_library(vz_tagcore STATIC
  ${CMAKE_CURRENT_LIST_DIR}/sdkvalue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdkchoic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdkmeasure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdkdefv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdkcaps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdktagbase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdktagstore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdktagtext.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdktagref.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdktagtable.cpp)
target_link_libraries(vz_tagcore PUBLIC sdkcore)

vz_add_test(NAME tagcore_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/value_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/choice_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/measure_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/caps_test.cpp
  LIBS vz_tagcore)
