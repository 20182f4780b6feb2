# One drag step of the visual margin editor at its largest: new margins, the field
# rewrite and one paint of the preview into an image, over 1,000 pointer moves.
add_executable(margin_editor_bench ${CMAKE_CURRENT_LIST_DIR}/margin_editor_bench.cpp)
target_link_libraries(margin_editor_bench PRIVATE velloway_options app Qt6::Gui)
target_include_directories(margin_editor_bench PRIVATE ${CMAKE_SOURCE_DIR}/app)
set_target_properties(margin_editor_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin
  BUILD_RPATH "${CMAKE_BINARY_DIR}/bin")
add_dependencies(bench_all margin_editor_bench)
