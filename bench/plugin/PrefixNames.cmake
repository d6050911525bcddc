# Concatenates INPUTS into OUTPUT with each global in NAMES renamed to
# PREFIX<name> (lists comma-separated).
string(REPLACE "," ";" inputs "${INPUTS}")
string(REPLACE "," ";" names "${NAMES}")
set(text "")
foreach(input ${inputs})
  file(READ ${input} part)
  string(APPEND text "${part}\n")
endforeach()
foreach(name ${names})
  string(REGEX REPLACE "@${name}([^A-Za-z0-9_.$-])" "@${PREFIX}${name}\\1" text "${text}")
endforeach()
file(WRITE ${OUTPUT} "${text}")
