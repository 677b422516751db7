# Copies the library's public headers into OUTPUT_DIR/mode13/, each include of
# another project header turned into "mode13/...", so that a program built
# against the installed tree needs only <prefix>/include on its include path.
# A public header that includes a project header outside HEADERS stops the
# build: the installed tree would not compile. An entry SOURCE=NAME installs
# the header as mode13/NAME (gltf/gltf.h=gltf.h gives <mode13/gltf.h>).
#   cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... "-DHEADERS=scene/scene.h;..." -P public_headers.cmake
set(sources "")
foreach(entry IN LISTS HEADERS)
  string(REGEX REPLACE "=.*" "" source "${entry}")
  list(APPEND sources "${source}")
endforeach()
foreach(entry IN LISTS HEADERS)
  string(REGEX REPLACE "=.*" "" header "${entry}")
  string(REGEX REPLACE ".*=" "" installed "${entry}")
  file(READ "${SOURCE_DIR}/${header}" text)
  string(REGEX MATCHALL "#include \"[^\"]+\"" includes "${text}")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "#include \"([^\"]+)\"" "\\1" included "${line}")
    if(included MATCHES "^mode13/")
      continue()
    endif()
    list(FIND sources "${included}" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "${header} includes ${included}, which is not a public header")
    endif()
  endforeach()
  string(REGEX REPLACE "#include \"(scene|render|platform)/" "#include \"mode13/\\1/" text "${text}")
  file(WRITE "${OUTPUT_DIR}/mode13/${installed}.new" "${text}")
  # Unchanged headers keep their time, so programs built on them are not rebuilt.
  file(COPY_FILE "${OUTPUT_DIR}/mode13/${installed}.new" "${OUTPUT_DIR}/mode13/${installed}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT_DIR}/mode13/${installed}.new")
endforeach()
