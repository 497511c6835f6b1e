# cmake -DOUT=<file> -DCMD=<program;arg;...> -P RunToFile.cmake
# Runs the command with its standard output going to OUT; fails the build
# step when the command fails.
execute_process(COMMAND ${CMD} OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "${CMD} failed: ${status}")
endif()
