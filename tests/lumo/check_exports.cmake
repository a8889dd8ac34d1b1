# Compares the dynamic symbols liblumo.so defines with the export table, and
# checks that each carries the version node NODE (nm shows NAME@@NODE; the node
# itself is an absolute symbol of that name).
set(expected
  Draw_Circle Draw_Ellipse Draw_FillCircle Draw_FillEllipse Draw_FillRound Draw_HLine Draw_Line
  Draw_Pixel Draw_Rect Draw_Round Draw_VLine
  LUMO_Close LUMO_GetAPIInfo LUMO_GetDroppedMessages LUMO_Open LUMO_SetAllParams LUMO_SetCalibrate LUMO_SetCallbackAsyncMes
  LUMO_SetCodeType LUMO_SetReverseX LUMO_SetReverseY LUMO_SetSwapXY LUMO_SetWidthHeight LUMO_Start
  LUMO_Stop LUMO_WindowClosed getDSrev_ab getDriveLineNum getSenseLineNum)
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm -D failed on ${LIB}")
endif()
string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" lines "${out}")
set(got)
set(data)
foreach(l IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-f]+ ([A-Za-z]) (.+)$" "\\1;\\2" parts "${l}")
  list(GET parts 0 kind)
  list(GET parts 1 name)
  if(kind STREQUAL "A" AND name STREQUAL NODE)
    continue()
  endif()
  if(NOT name MATCHES "@@${NODE}$")
    message(FATAL_ERROR "${name} is not in the version node ${NODE}")
  endif()
  string(REGEX REPLACE "@@.*$" "" name "${name}")
  list(APPEND got ${name})
  if(kind STREQUAL "D" OR kind STREQUAL "B")
    list(APPEND data ${name})
  endif()
endforeach()
list(SORT got)
list(SORT expected)
if(NOT got STREQUAL expected)
  message(FATAL_ERROR "liblumo.so exports\n  ${got}\nexpected\n  ${expected}")
endif()
list(LENGTH data ndata)
if(NOT ndata EQUAL 11)
  message(FATAL_ERROR "expected the eleven Draw_* data symbols, got: ${data}")
endif()
message(STATUS "liblumo.so exports the ${ndata} data symbols and every function by its plain name, all in ${NODE}")
