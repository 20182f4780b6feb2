# libFuzzer target for the IPP decoder, built with clang (ASan + UBSan) when it is there.
# `make test` runs it for 15 s from the seed corpus plus seeds at the decoder's count limits
# (make_seeds.sh; inputs up to 128 KiB reach them); by hand, for longer:
#   tests/ipp/fuzz/make_seeds.sh build/ipp-fuzz-seeds
#   build/bin/ipp_codec_fuzz -dict=tests/ipp/fuzz/ipp.dict -max_len=131072 -max_total_time=600 \
#       -timeout=30 build/ipp-fuzz-corpus tests/ipp/fuzz/corpus build/ipp-fuzz-seeds
find_program(VELLOWAY_CLANGXX NAMES clang++ clang++-14)
if(VELLOWAY_CLANGXX)
  set(_ipp_fuzz ${CMAKE_BINARY_DIR}/bin/ipp_codec_fuzz)
  add_custom_command(OUTPUT ${_ipp_fuzz}
    COMMAND ${VELLOWAY_CLANGXX} -std=c++20 -g -O1 -fPIC
      -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
      "-I$<JOIN:$<TARGET_PROPERTY:Qt6::Core,INTERFACE_INCLUDE_DIRECTORIES>,;-I>"
      -I${CMAKE_SOURCE_DIR} -I${CMAKE_SOURCE_DIR}/app
      ${CMAKE_CURRENT_LIST_DIR}/ipp_codec_fuzz.cpp ${CMAKE_SOURCE_DIR}/app/ipp/ipp_codec.cpp
      $<TARGET_LINKER_FILE:Qt6::Core> -o ${_ipp_fuzz}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ipp_codec_fuzz.cpp ${CMAKE_SOURCE_DIR}/app/ipp/ipp_codec.cpp
      ${CMAKE_SOURCE_DIR}/app/ipp/ipp_codec.h
    COMMENT "Building the IPP decoder fuzzer with clang"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(ipp_codec_fuzz ALL DEPENDS ${_ipp_fuzz})
  set(_ipp_fuzz_work ${CMAKE_BINARY_DIR}/ipp-fuzz-corpus)
  add_test(NAME ipp.codec_fuzz_short
    COMMAND sh -c "mkdir -p \"$1\" && sh \"$4\" \"$1-seeds\" && exec \"$0\" -max_total_time=15 -max_len=131072 -timeout=30 -rss_limit_mb=2048 -dict=\"$2\" -artifact_prefix=\"$1/\" \"$1\" \"$3\" \"$1-seeds\""
      ${_ipp_fuzz} ${_ipp_fuzz_work} ${CMAKE_CURRENT_LIST_DIR}/ipp.dict ${CMAKE_CURRENT_LIST_DIR}/corpus
      ${CMAKE_CURRENT_LIST_DIR}/make_seeds.sh)
  set_tests_properties(ipp.codec_fuzz_short PROPERTIES LABELS ipp TIMEOUT 120)
else()
  message(STATUS "clang++ not found: the IPP decoder fuzzer is not built")
endif()
