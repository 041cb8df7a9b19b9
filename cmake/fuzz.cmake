# Fuzz targets: each fuzz/<name>.cpp defines LLVMFuzzerTestOneInput and has its seed corpus in
# fuzz/corpus/<name>/. Adding a target is adding its file and its seeds.
#
# Normally (GCC) each target links a replay main that feeds its corpus once, registered with
# CTest under the label "fuzz". With VX_FUZZ_LIBFUZZER (clang) the whole build is instrumented
# with AddressSanitizer and UndefinedBehaviorSanitizer and the targets link libFuzzer.
function(vx_fuzz_targets)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/*.cpp)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    set(exe vx_fuzz_${name})
    add_executable(${exe} ${source})
    target_link_libraries(${exe} PRIVATE vx_core vx_settings vx_ocr vx_capture)
    # The window state is read by the toolkit inside the application layer, and the capture
    # helper's messages are the application's own.
    if(name STREQUAL "window_state" OR name STREQUAL "helper_protocol")
      target_link_libraries(${exe} PRIVATE vx_app)
    endif()
    if(VX_FUZZ_LIBFUZZER)
      target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
    else()
      target_sources(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/support/replay_main.cpp)
      add_test(NAME fuzz.${name} COMMAND ${exe} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
      set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz)
    endif()
  endforeach()
endfunction()
