# Checks that the project's folders form layers: a source file may include
# "F/..." only from its own folder or from a folder of a lower layer. Tests
# and benchmarks (paths with a tests/ or bench/ folder) may reach across.
# A top-level folder with sources that has no layer fails the check, so that
# a new folder is placed on purpose.
#
#   cmake -DROOT=<source tree> -P cmake/layercheck.cmake
#
cmake_minimum_required(VERSION 3.25)

# The layers, bottom first; folders on one line are peers and do not include
# each other.
set(VZ_LAYERS
  "isis"
  "simscanner"
  "platform"
  "scsi"
  "sdklib"
  "tags"
  "drvstart"
  "dialogs panellink"
  "device"
  "stibridge deskpanel service tools resources"
  "tests")
set(VZ_NOT_LAYERS build cmake scripts)

if(NOT ROOT)
  message(FATAL_ERROR "layercheck: give -DROOT=<source tree>")
endif()

get_filename_component(ROOT "${ROOT}" ABSOLUTE)
set(rank 0)
foreach(layer IN LISTS VZ_LAYERS)
  separate_arguments(folders UNIX_COMMAND "${layer}")
  foreach(folder IN LISTS folders)
    set(rank_${folder} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

file(GLOB tops RELATIVE "${ROOT}" "${ROOT}/*")
set(faults "")
foreach(top IN LISTS tops)
  if(NOT IS_DIRECTORY "${ROOT}/${top}" OR top MATCHES "^\\." OR top IN_LIST VZ_NOT_LAYERS)
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE "${ROOT}"
       "${ROOT}/${top}/*.h" "${ROOT}/${top}/*.hpp" "${ROOT}/${top}/*.c" "${ROOT}/${top}/*.cc"
       "${ROOT}/${top}/*.cpp" "${ROOT}/${top}/*.inl" "${ROOT}/${top}/*.rc")
  list(FILTER sources EXCLUDE REGEX "(^|/)(tests|bench)/")
  if(NOT sources)
    continue()
  endif()
  if(NOT DEFINED rank_${top})
    list(APPEND faults "${top}/ is in no layer: place it in VZ_LAYERS")
    continue()
  endif()
  foreach(source IN LISTS sources)
    file(STRINGS "${ROOT}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" target "${line}")
      if(NOT target MATCHES "/")
        continue()
      endif()
      string(REGEX REPLACE "/.*" "" folder "${target}")
      if(folder STREQUAL top OR NOT IS_DIRECTORY "${ROOT}/${folder}")
        continue()
      endif()
      if(NOT DEFINED rank_${folder} OR NOT rank_${folder} LESS rank_${top})
        list(APPEND faults "${source} includes \"${target}\": ${folder}/ is not below ${top}/")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "layercheck: includes against the layers:\n  ${text}")
endif()
message(STATUS "layercheck: every include points to a lower layer")
