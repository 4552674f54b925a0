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
# libgcrypt and libgpg-error, which tolseal links, are named in the header's comment.
file(WRITE ${OUTPUT}
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: tolutils\n"
  "Comment: tolseal uses libgcrypt and libgpg-error (https://gnupg.org) for AES,\n"
  " HMAC-SHA1 and PBKDF2, under the GNU Lesser General Public License, version 2.1\n"
  " or (at your option) any later version (LGPL-2.1+), which on Debian systems is\n"
  " in /usr/share/common-licenses/LGPL-2.1. This package links them as shared\n"
  " libraries. Where they are linked statically (the Windows programs), whoever\n"
  " passes the programs on must also give the libraries' source, or a written\n"
  " offer of it, and what is needed to link the programs again with a changed\n"
  " library, and must allow that relinking.\n"
  "\n"
  "Files: *\n"
  "Copyright: 2026 the TolUtils developers\n"
  "License: TolUtils\n"
  "${body}")
