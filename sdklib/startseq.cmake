# The model and device search of a driver start (portable).
add_library(vz_startseq STATIC ${CMAKE_CURRENT_LIST_DIR}/sdkstartseq.cpp)
target_link_libraries(vz_startseq PUBLIC vz_tagrules)
vz_add_test(NAME startseq_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/sdkstartseq_test.cpp LIBS vz_startseq)
