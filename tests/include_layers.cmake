# Reads every #include "..." of the program's sources against the folder
# rules: each folder may include only the folders below it and itself, so
# that the shape of the tree stays as the README draws it.
#   cmake -DSOURCE_DIR=<tree> -P include_layers.cmake
# Fails, naming each offending line, when a file includes what its folder may not.
cmake_minimum_required(VERSION 3.22)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# A folder, then what its files may include (prefixes of the included path).
# A file obeys the rule of the folder it sits in.
set(rules
  "server/text=server/text/"
  "server/json=server/json/"
  "server/system=server/text/,server/json/,server/system/"
  "server/files=server/text/,server/json/,server/system/,server/files/"
  "server/http=server/text/,server/json/,server/system/,server/files/,server/http/"
  "server=server/"
  "accounts=server/,accounts/"
  "catalogue/files=server/,catalogue/files/"
  "catalogue/installer=server/,catalogue/files/,catalogue/installer/"
  "catalogue/data_files=server/,accounts/log_archive.h,catalogue/files/,catalogue/data_files/"
  # The catalogue reaches the accounts only to record (who asks, a log entry)
  # and to read the log's archive, which keeps no state.
  "catalogue=server/,accounts/operation_recorder.h,accounts/log_archive.h,catalogue/"
  "desktop=server/,desktop/"
  "app=server/,accounts/,catalogue/,desktop/,app/")

set(folders)
foreach(rule IN LISTS rules)
  string(REPLACE "=" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 allowed)
  string(REPLACE "," ";" allowed "${allowed}")
  set(allowed_${folder} ${allowed})
  list(APPEND folders ${folder})
endforeach()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/server/* ${SOURCE_DIR}/accounts/* ${SOURCE_DIR}/catalogue/*
  ${SOURCE_DIR}/desktop/* ${SOURCE_DIR}/app/*)
list(FILTER sources INCLUDE REGEX "\\.(h|cpp|h\\.in)$")

set(violations 0)
foreach(source IN LISTS sources)
  get_filename_component(folder ${source} DIRECTORY)
  if(NOT folder IN_LIST folders)
    message(SEND_ERROR "${source}: its folder ${folder} has no include rule")
    math(EXPR violations "${violations} + 1")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
    set(permitted FALSE)
    foreach(prefix IN LISTS allowed_${folder})
      string(FIND "${included}" "${prefix}" at)
      if(at EQUAL 0)
        set(permitted TRUE)
        break()
      endif()
    endforeach()
    if(NOT permitted)
      message(SEND_ERROR "${source}: ${folder}/ may not include \"${included}\"")
      math(EXPR violations "${violations} + 1")
    endif()
  endforeach()
endforeach()

list(LENGTH sources count)
if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) against the folder rules")
endif()
message(STATUS "${count} files include only what their folders may")
