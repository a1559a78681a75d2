# Checks that the shared library's dynamic symbol table defines exactly one
# symbol, vornel_matrix_.  Run with -DLIBRARY=path -DNM=path.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${table}")
set(defined "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND defined "${name}")
endforeach()
if(NOT defined STREQUAL "vornel_matrix_")
  message(FATAL_ERROR "exported symbols: ${defined}; want only vornel_matrix_")
endif()
message(STATUS "exports only vornel_matrix_")
