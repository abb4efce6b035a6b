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

# Measured against Leptonica and memcpy in the same run, from an optimised
# build of the same sources without sanitizers.
find_path(VZ_LEPTONICA_INCLUDE leptonica/allheaders.h)
find_library(VZ_LEPTONICA_LIB NAMES leptonica lept)
if(VZ_LEPTONICA_INCLUDE AND VZ_LEPTONICA_LIB)
  vz_add_benchmark(NAME docimage_pageanalysis_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench/pageanalysis_bench.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/synthpage.cpp
            ${VZ_PAGEANALYSIS_SOURCES}
            ${CMAKE_CURRENT_LIST_DIR}/paperlevel.cpp
    LIBS ${VZ_LEPTONICA_LIB})
  if(TARGET docimage_pageanalysis_bench)
    target_include_directories(docimage_pageanalysis_bench PRIVATE ${VZ_LEPTONICA_INCLUDE})
    target_compile_options(docimage_pageanalysis_bench PRIVATE -O3 -fno-sanitize=all)
    target_link_options(docimage_pageanalysis_bench PRIVATE -fno-sanitize=all)
  endif()
endif()
