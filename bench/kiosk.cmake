# The guest kiosk over 100,000 stored photos: reload ticks on the app thread, a gallery
# page of 12 MP JPEGs, and slideshow advances against their decoding.
add_executable(kiosk_bench ${CMAKE_CURRENT_LIST_DIR}/kiosk_bench.cpp)
target_link_libraries(kiosk_bench PRIVATE velloway_options app Qt6::Gui Qt6::Quick Qt6::QuickControls2 QCoro6::Core)
target_include_directories(kiosk_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/app)
target_compile_definitions(kiosk_bench PRIVATE VELLOWAY_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
set_target_properties(kiosk_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin
  BUILD_RPATH "${CMAKE_BINARY_DIR}/bin")
add_dependencies(bench_all kiosk_bench)
