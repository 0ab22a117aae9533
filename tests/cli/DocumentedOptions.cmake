# cmake -DPROGRAM=... -DMANPAGE=... -DCOMPLETION=... -P DocumentedOptions.cmake
# PROGRAM --help answers without a display, ends with a newline, and every option it names is
# in the manual page and in the bash completion.
execute_process(
  COMMAND env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ${PROGRAM} --help
  RESULT_VARIABLE code OUTPUT_VARIABLE help ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help exited with ${code}: ${err}")
endif()
if(NOT help MATCHES "\n$")
  message(FATAL_ERROR "${PROGRAM} --help does not end with a newline")
endif()
file(READ ${MANPAGE} man)
# roff writes a dash of an option as \-, and fonts as \fB ... \fR.
string(REPLACE "\\-" "-" man "${man}")
string(REGEX REPLACE "\\\\f[BIRP]" "" man "${man}")
file(READ ${COMPLETION} completion)
string(REGEX MATCHALL "--[a-z][a-z-]*" options "${help}")
list(REMOVE_DUPLICATES options)
if(NOT options)
  message(FATAL_ERROR "${PROGRAM} --help names no option")
endif()
set(missing "")
foreach(option IN LISTS options)
  foreach(doc man completion)
    if(NOT ${doc} MATCHES "(^|[^a-z-])${option}([^a-z-]|$)")
      string(APPEND missing " ${option} (${doc})")
    endif()
  endforeach()
endforeach()
if(missing)
  message(FATAL_ERROR "options of ${PROGRAM} --help not documented:${missing}")
endif()
message(STATUS "documented: ${options}")
