# Tone mapping, edge emphasis, binarisation, text enhancement, blank-side and
# sheet-width detection: the portable cores of vtqmisc, vtqbfun, cvlib32 and
# TableOut_Ex.
set(VZ_PAGEANALYSIS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/imagerecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tonemap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/edge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/binarize.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adaptive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/textenhance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blank.cpp
  ${CMAKE_CURRENT_LIST_DIR}/width.cpp)
target_sources(vz_docimage PRIVATE ${VZ_PAGEANALYSIS_SOURCES})
# Pixel loops run per page on the scan thread: optimise them in every build.
set_source_files_properties(${VZ_PAGEANALYSIS_SOURCES} PROPERTIES COMPILE_OPTIONS "-O3")

if(NOT VZ_WINDOWS)
  vz_add_test(NAME docimage_pageanalysis_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/synthpage.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/tonemap_edge_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/binarize_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/blank_width_test.cpp
    LIBS vz_docimage)
endif()
