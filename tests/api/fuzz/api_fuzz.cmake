# libFuzzer target for the REST API's body reader and route dispatch, built with clang
# (ASan; clang 14's UBSan cannot build the coroutines) when it is there. `make test` runs it for 10 s from the seed corpus; by
# hand, for longer:
#   build/bin/api_fuzz -max_len=131072 -max_total_time=600 build/api-fuzz-corpus tests/api/fuzz/corpus
find_program(VELLOWAY_CLANGXX NAMES clang++ clang++-14)
if(VELLOWAY_CLANGXX)
  set(_api_fuzz ${CMAKE_BINARY_DIR}/bin/api_fuzz)
  set(_api_fuzz_moc ${CMAKE_BINARY_DIR}/api-fuzz/moc_http_message.cpp)
  add_custom_command(OUTPUT ${_api_fuzz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/api-fuzz
    COMMAND $<TARGET_FILE:Qt6::moc> ${CMAKE_SOURCE_DIR}/app/platform/http_message.h -o ${_api_fuzz_moc}
    COMMAND ${VELLOWAY_CLANGXX} -std=c++20 -O1 -fPIC
      -fsanitize=fuzzer,address
      "-I$<JOIN:$<TARGET_PROPERTY:Qt6::Network,INTERFACE_INCLUDE_DIRECTORIES>,;-I>"
      "-I$<JOIN:$<TARGET_PROPERTY:QCoro6::Core,INTERFACE_INCLUDE_DIRECTORIES>,;-I>"
      -I${CMAKE_SOURCE_DIR} -I${CMAKE_SOURCE_DIR}/app
      ${CMAKE_CURRENT_LIST_DIR}/api_fuzz.cpp ${CMAKE_SOURCE_DIR}/app/server/routes/json_body.cpp
      ${CMAKE_SOURCE_DIR}/app/platform/http_router.cpp ${CMAKE_SOURCE_DIR}/app/platform/http_message.cpp
      ${_api_fuzz_moc}
      $<TARGET_LINKER_FILE:Qt6::Network> $<TARGET_LINKER_FILE:Qt6::Core> -o ${_api_fuzz}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/api_fuzz.cpp ${CMAKE_SOURCE_DIR}/app/server/routes/json_body.cpp
      ${CMAKE_SOURCE_DIR}/app/server/routes/router.h ${CMAKE_SOURCE_DIR}/app/platform/http_router.cpp
      ${CMAKE_SOURCE_DIR}/app/platform/http_message.cpp ${CMAKE_SOURCE_DIR}/app/platform/http_message.h
    COMMENT "Building the REST API fuzzer with clang"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(api_fuzz ALL DEPENDS ${_api_fuzz})
  set(_api_fuzz_work ${CMAKE_BINARY_DIR}/api-fuzz-corpus)
  add_test(NAME api.fuzz_short
    COMMAND sh -c "mkdir -p \"$1\" && exec \"$0\" -max_total_time=10 -max_len=131072 -timeout=30 -rss_limit_mb=2048 -artifact_prefix=\"$1/\" \"$1\" \"$2\""
      ${_api_fuzz} ${_api_fuzz_work} ${CMAKE_CURRENT_LIST_DIR}/corpus)
  set_tests_properties(api.fuzz_short PROPERTIES LABELS api TIMEOUT 120)
else()
  message(STATUS "clang++ not found: the REST API fuzzer is not built")
endif()
