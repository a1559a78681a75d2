# The complete scenarios of the manuals pass `vornel check`: the first TOML
# block of each document below is written into a copy of the example folder
# whose files it names, and checked there.  Run with -DVORNEL=<program>
# -DROOT=<source tree> -DWORK=<scratch folder>.
cmake_minimum_required(VERSION 3.25)

# document and the example folder its scenario lives in
set(examples
  docs/scenarios.md examples
  docs/time-series.md examples/series)

set(problems "")
while(examples)
  list(POP_FRONT examples document folder)
  file(READ ${ROOT}/${document} text)
  string(FIND "${text}" "```toml\n" start)
  if(start EQUAL -1)
    string(APPEND problems "${document}: no TOML block\n")
    continue()
  endif()
  math(EXPR start "${start} + 8")
  string(SUBSTRING "${text}" ${start} -1 rest)
  string(FIND "${rest}" "```" length)
  string(SUBSTRING "${rest}" 0 ${length} scenario)

  get_filename_component(name ${document} NAME_WE)
  set(copy ${WORK}/${name})
  file(REMOVE_RECURSE ${copy})
  file(COPY ${ROOT}/${folder}/ DESTINATION ${copy})
  file(WRITE ${copy}/from_the_manual.toml "${scenario}")
  execute_process(COMMAND ${VORNEL} check --quiet ${copy}/from_the_manual.toml
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT 60)
  if(NOT code EQUAL 0)
    string(APPEND problems "${document}: its scenario fails vornel check (${code}):\n${err}\n")
  endif()
endwhile()

if(problems)
  message(FATAL_ERROR "${problems}")
endif()
