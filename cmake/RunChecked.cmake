# Runs one checking tool for a test and fails the test on its verdict:
#   cmake -P RunChecked.cmake <debian-package> <SILENT|EXIT_CODE> <tool> [args...]
# EXIT_CODE fails on a non-zero exit; SILENT also fails on any output, for
# tools that report warnings but still exit 0. <debian-package> names where
# the tool comes from, for the message when it is missing.

# Arguments after the script's own path are ours.
set(script_arg 1)
while(NOT CMAKE_ARGV${script_arg} STREQUAL "-P")
  math(EXPR script_arg "${script_arg} + 1")
endwhile()
math(EXPR package_arg "${script_arg} + 2")
math(EXPR mode_arg "${script_arg} + 3")
math(EXPR tool_arg "${script_arg} + 4")
set(package "${CMAKE_ARGV${package_arg}}")
set(mode "${CMAKE_ARGV${mode_arg}}")
set(tool "${CMAKE_ARGV${tool_arg}}")

if(NOT tool OR tool MATCHES "-NOTFOUND$")
  message(FATAL_ERROR "The checking tool is missing: install the Debian package ${package}.")
endif()

set(command "")
math(EXPR last_arg "${CMAKE_ARGC} - 1")
foreach(i RANGE ${tool_arg} ${last_arg})
  list(APPEND command "${CMAKE_ARGV${i}}")
endforeach()

execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(STRIP "${out}${err}" said)
if(said)
  message("${said}")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${tool} exited with ${status}")
endif()
if(mode STREQUAL "SILENT" AND said)
  message(FATAL_ERROR "${tool} reported findings")
endif()
