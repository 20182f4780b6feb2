# An event's collections page: 300 cached collections over 20,000 stored photos, and a
# first load from the fake cloud at 10 ms latency.
add_executable(collections_bench ${CMAKE_CURRENT_LIST_DIR}/collections_bench.cpp)
target_link_libraries(collections_bench PRIVATE velloway_options app velloway_fake_cloud Qt6::Gui Qt6::Quick
  Qt6::QuickControls2)
target_include_directories(collections_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(collections_bench PRIVATE VELLOWAY_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
set_target_properties(collections_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin
  BUILD_RPATH "${CMAKE_BINARY_DIR}/bin")
add_dependencies(bench_all collections_bench)
