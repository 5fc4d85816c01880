# Runs the asset generator on a file it must refuse: passes only when the
# generator fails, names the file and the line, and writes no header.
# -DTOOL, -DKIND (css or script), -DINPUT, -DLINE, -DOUT.
file(REMOVE ${OUT})
execute_process(COMMAND ${TOOL} ${OUT} vh::assets kText ${KIND} ${INPUT}
                RESULT_VARIABLE result ERROR_VARIABLE error)
get_filename_component(name ${INPUT} NAME)
if(result EQUAL 0)
  message(FATAL_ERROR "the generator accepted ${name}")
endif()
if(NOT error MATCHES "${name}:${LINE}: ")
  message(FATAL_ERROR "the refusal does not name ${name}:${LINE}: ${error}")
endif()
if(EXISTS ${OUT})
  message(FATAL_ERROR "the generator wrote a header for ${name}")
endif()
