# Photo passes: a pre-print run of 500 passes to a /dev/null CUPS queue (per pass against
# making and printing one alone, memory over the run) and the designer's first frame over
# a 24-megapixel background.
add_executable(photopass_bench ${CMAKE_CURRENT_LIST_DIR}/photopass_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/host/print_lab.cpp)
target_include_directories(photopass_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/host
  ${CMAKE_SOURCE_DIR}/host ${CMAKE_SOURCE_DIR}/app)
target_link_libraries(photopass_bench PRIVATE velloway_options app host_core Qt6::Gui Qt6::Quick
  Qt6::QuickControls2 QCoro6::Core)
target_compile_definitions(photopass_bench PRIVATE VELLOWAY_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
set_target_properties(photopass_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin
  BUILD_RPATH "${CMAKE_BINARY_DIR}/bin")
add_dependencies(bench_all photopass_bench)
