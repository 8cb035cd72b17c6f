# Installs the build into a scratch DESTDIR under the prefix /usr, the way the
# Debian package does, and compares the installed files with EXPECTED (paths
# relative to the prefix, separated by commas).
#   cmake -DBUILD_DIR=... -DDESTDIR=... -DEXPECTED=a,b,c -P CheckInstallTree.cmake

file(REMOVE_RECURSE "${DESTDIR}")
set(ENV{DESTDIR} "${DESTDIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /usr
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed with ${status}")
endif()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${DESTDIR}/usr" "${DESTDIR}/*")
list(SORT installed)
string(REPLACE "," ";" expected "${EXPECTED}")
list(SORT expected)

set(missing ${expected})
list(REMOVE_ITEM missing ${installed})
set(unexpected ${installed})
list(REMOVE_ITEM unexpected ${expected})
if(missing OR unexpected)
  list(JOIN missing "\n  " missing)
  list(JOIN unexpected "\n  " unexpected)
  message(FATAL_ERROR "The installed tree differs from the expected one.\n"
                      "Missing:\n  ${missing}\nNot expected:\n  ${unexpected}")
endif()

execute_process(COMMAND test -x "${DESTDIR}/usr/bin/scrivane" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "bin/scrivane is not executable")
endif()
file(REMOVE_RECURSE "${DESTDIR}")
