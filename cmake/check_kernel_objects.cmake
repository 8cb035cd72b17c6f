# Fails when an object file of the vector kernels defines a weak symbol: an
# out-of-line copy of an inline function, built for the kernel's instruction
# set, which the linker could keep for the whole program, processors without
# those instructions included.
#   cmake -DNM=nm -DOBJECTS="a.o;b.o" -P check_kernel_objects.cmake
set(found "")
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND "${NM}" -C "${object}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  foreach(line IN LISTS lines)
    # W: a weak function or object; V: a weak object. The reference to the
    # exception personality routine is data that every C++ object may carry.
    if(line MATCHES "^[0-9a-f]* [WV] " AND NOT line MATCHES "gxx_personality")
      string(APPEND found "\n  ${object}: ${line}")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "weak symbols in the vector kernels:${found}")
endif()
