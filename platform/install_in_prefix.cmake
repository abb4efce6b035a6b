# Copies FILE into DIR when DIR exists (the Wine prefix may not be made yet).
if(EXISTS "${DIR}")
  get_filename_component(name "${FILE}" NAME)
  string(TOLOWER "${name}" name)
  file(COPY_FILE "${FILE}" "${DIR}/${name}" ONLY_IF_DIFFERENT)
endif()
