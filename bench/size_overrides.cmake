# Opening the "Print Size Overrides" dialog for an event of 100,000 photos in 12 sizes.
add_executable(size_overrides_bench ${CMAKE_CURRENT_LIST_DIR}/size_overrides_bench.cpp)
target_link_libraries(size_overrides_bench PRIVATE velloway_options app Qt6::Gui Qt6::Network Qt6::Qml QCoro6::Core)
target_include_directories(size_overrides_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(size_overrides_bench PRIVATE VELLOWAY_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
set_target_properties(size_overrides_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin
  BUILD_RPATH "${CMAKE_BINARY_DIR}/bin")
add_dependencies(bench_all size_overrides_bench)
