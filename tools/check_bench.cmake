# Runs the bench program (or the engine with BENCH_ARGUMENT "bench") and compares its node total
# with the recorded signature.
execute_process(COMMAND ${BENCH} ${BENCH_ARGUMENT} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "bench failed (${rc})")
endif()
string(REGEX MATCH "bench nodes: ([0-9]+)" _ "${out}")
set(nodes "${CMAKE_MATCH_1}")
file(READ ${SIGNATURE} expected)
string(STRIP "${expected}" expected)
if(NOT nodes STREQUAL expected)
    message(FATAL_ERROR "bench signature ${nodes}, expected ${expected}")
endif()
message(STATUS "bench signature ${nodes}")
