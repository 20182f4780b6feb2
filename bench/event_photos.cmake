# Opening an event of 2,000 12-megapixel photos: first page of thumbnails, and memory
# while paging through all of them.
add_executable(event_photos_bench ${CMAKE_CURRENT_LIST_DIR}/event_photos_bench.cpp)
target_link_libraries(event_photos_bench PRIVATE velloway_options app Qt6::Gui Qt6::Quick Qt6::QuickControls2)
target_include_directories(event_photos_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(event_photos_bench PRIVATE VELLOWAY_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
set_target_properties(event_photos_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin
  BUILD_RPATH "${CMAKE_BINARY_DIR}/bin")
add_dependencies(bench_all event_photos_bench)
