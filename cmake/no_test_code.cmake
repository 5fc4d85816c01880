# The program holds no test code: fails when the linked program has any
# symbol of the tests' own namespace (vh::test, where the failing side of the
# platform's file seam lives, among the rest of the tests' support). Run with
# -DNM=<nm> -DPROGRAM=<the linked program>.
execute_process(COMMAND ${NM} -C ${PROGRAM} OUTPUT_VARIABLE symbols ERROR_VARIABLE errors
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Could not list the symbols of ${PROGRAM}: ${errors}")
endif()
string(REGEX MATCHALL "[^\n]*vh::test::[^\n]*" found "${symbols}")
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "The program holds test code:\n  ${text}")
endif()
