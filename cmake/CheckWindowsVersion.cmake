# Reads a compiled Windows resource file back and checks that its version
# block carries VERSION (x.y.z) in both the numeric and the text fields.
#   cmake -DWINDRES=... -DRES=norvel.res -DVERSION=1.5.0 -P CheckWindowsVersion.cmake

execute_process(COMMAND ${WINDRES} -J coff -i ${RES} -O rc
                OUTPUT_VARIABLE _rc RESULT_VARIABLE _status ERROR_VARIABLE _error)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "windres cannot read ${RES} back: ${_error}")
endif()

string(REPLACE "." ", " _numbers "${VERSION}")
set(_expected
  " FILEVERSION ${_numbers}, 0\n"
  " PRODUCTVERSION ${_numbers}, 0\n"
  "VALUE \"FileVersion\", \"${VERSION}\"\n"
  "VALUE \"ProductVersion\", \"${VERSION}\"\n")
foreach(_line IN LISTS _expected)
  string(FIND "${_rc}" "${_line}" _at)
  if(_at EQUAL -1)
    string(REGEX MATCH "VERSIONINFO.*END" _block "${_rc}")
    message(FATAL_ERROR "The resource's version block lacks '${_line}':\n${_block}")
  endif()
endforeach()
