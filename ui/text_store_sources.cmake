# The text store's sources, for the library in ui/ and for the fuzzer, which
# builds them in (with its instrumentation) where ui/ is not configured.
#
#   scrivane_add_text_store_sources(TARGET)
#
# The scan's AVX2 loop is compiled whole for its instructions, as the
# codecs' kernels are (codecs/x86/README.md); it is reached only after the
# processor has said it runs them (codecs/kernels.h). Source properties are
# per directory, so the function sets them where it is called.

function(scrivane_add_text_store_sources target)
  set(ui "${PROJECT_SOURCE_DIR}/ui")
  target_sources(${target} PRIVATE
    "${ui}/text_store.cpp" "${ui}/text_store.h"
    "${ui}/text_scan.cpp" "${ui}/text_scan.h" "${ui}/text_scan_kernel.h" "${ui}/text_scan_steps.h")
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$"
     AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_sources(${target} PRIVATE "${ui}/x86/text_scan_avx2.cpp")
    set_source_files_properties("${ui}/x86/text_scan_avx2.cpp" PROPERTIES COMPILE_OPTIONS
      "-mavx2;-mbmi;-mbmi2;-mlzcnt;-mpopcnt;$<$<OR:$<CONFIG:Debug>,$<CONFIG:>>:-O2>")
    target_compile_definitions(${target} PRIVATE SCRIVANE_X86_TEXT_SCAN)
  endif()
endfunction()
