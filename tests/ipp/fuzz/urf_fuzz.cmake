# libFuzzer target for the URF decoder, built with clang (ASan + UBSan) beside the IPP one;
# `make test` runs it for 15 s from its seed corpus. By hand, for longer:
#   build/bin/urf_decoder_fuzz -max_len=65536 -max_total_time=600 build/urf-fuzz-corpus \
#       tests/ipp/fuzz/urf-corpus
if(VELLOWAY_CLANGXX)
  set(_urf_fuzz ${CMAKE_BINARY_DIR}/bin/urf_decoder_fuzz)
  add_custom_command(OUTPUT ${_urf_fuzz}
    COMMAND ${VELLOWAY_CLANGXX} -std=c++20 -g -O1 -fPIC
      -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
      "-I$<JOIN:$<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>,;-I>"
      -I${CMAKE_SOURCE_DIR} -I${CMAKE_SOURCE_DIR}/app
      ${CMAKE_CURRENT_LIST_DIR}/urf_decoder_fuzz.cpp ${CMAKE_SOURCE_DIR}/app/ipp/urf_decoder.cpp
      $<TARGET_LINKER_FILE:Qt6::Gui> $<TARGET_LINKER_FILE:Qt6::Core> -o ${_urf_fuzz}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/urf_decoder_fuzz.cpp ${CMAKE_SOURCE_DIR}/app/ipp/urf_decoder.cpp
      ${CMAKE_SOURCE_DIR}/app/ipp/urf_decoder.h
    COMMENT "Building the URF decoder fuzzer with clang"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(urf_decoder_fuzz ALL DEPENDS ${_urf_fuzz})
  set(_urf_fuzz_work ${CMAKE_BINARY_DIR}/urf-fuzz-corpus)
  add_test(NAME ipp.urf_fuzz_short
    COMMAND sh -c "mkdir -p \"$1\" && exec \"$0\" -max_total_time=15 -max_len=65536 -timeout=30 -rss_limit_mb=2048 -artifact_prefix=\"$1/\" \"$1\" \"$2\""
      ${_urf_fuzz} ${_urf_fuzz_work} ${CMAKE_CURRENT_LIST_DIR}/urf-corpus)
  set_tests_properties(ipp.urf_fuzz_short PROPERTIES LABELS ipp TIMEOUT 120)
endif()
