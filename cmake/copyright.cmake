# Writes the package's copyright file (machine-readable format) around the licence that the
# programs print, so that the licence has one text: cmake -DPROGRAM=tolmemo -DOUTPUT=file -P.
execute_process(COMMAND ${PROGRAM} -L OUTPUT_VARIABLE licence RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -L failed: ${status}")
endif()
# Each line of the licence is indented by a blank and an empty line is " ."; the second pass
# takes the empty lines that directly follow another one.
string(REGEX REPLACE "\n$" "" licence "${licence}")
string(REPLACE "\n" "\n " body " ${licence}\n")
foreach(pass 1 2)
  string(REPLACE "\n \n" "\n .\n" body "${body}")
endforeach()
file(WRITE ${OUTPUT}
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: tolutils\n"
  "\n"
  "Files: *\n"
  "Copyright: 2026 the TolUtils developers\n"
  "License: TolUtils\n"
  "${body}")
