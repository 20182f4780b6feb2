# Start-up to the first frame with 100,000 photos in the database, and resident memory.
add_executable(startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp)
target_link_libraries(startup_bench PRIVATE velloway_options host_core app
  Qt6::Widgets Qt6::Quick Qt6::QuickControls2)
target_compile_definitions(startup_bench PRIVATE VELLOWAY_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_include_directories(startup_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
set_target_properties(startup_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin
  BUILD_RPATH "${CMAKE_BINARY_DIR}/bin")
add_dependencies(bench_all startup_bench)
