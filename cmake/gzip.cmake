# Compresses IN into OUT as Debian wants its manual pages and changelogs: best compression,
# and neither the file's name nor its time in the header, so that every build gives the same
# bytes.  cmake -DGZIP=/path/gzip -DIN=file -DOUT=file.gz -P gzip.cmake
execute_process(COMMAND "${GZIP}" -9 -n -c "${IN}" OUTPUT_FILE "${OUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "gzip ${IN}: ${status}")
endif()
