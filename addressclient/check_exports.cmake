# Fails unless MODULE exports exactly the nine entry points of adrona.map.
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(names)
foreach(line ${lines})
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
set(expected CleanAddr GetAddrList GetBlockCnt GetEngineProp GetIsNextBlock GetResultCode
             GetResultMsg GetTotalCnt SetEngineProp)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "libAdrona.so exports [${names}], expected [${expected}]")
endif()
