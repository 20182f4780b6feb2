# HTTP server benchmark: our server and Qt HttpServer serving the same JSON route, driven
# by wrk from bench/http.sh. The servers are tools of that script, not benchmarks that
# `make bench` runs by themselves, so they live in bench-tools.
add_executable(http_bench_server ${CMAKE_CURRENT_LIST_DIR}/http/http_bench_server.cpp)
target_link_libraries(http_bench_server PRIVATE velloway_options app_net app_platform)
set_target_properties(http_bench_server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-tools)
add_dependencies(bench_all http_bench_server)

find_package(Qt6 QUIET COMPONENTS HttpServer)
if(TARGET Qt6::HttpServer)
  add_executable(http_bench_qt_server ${CMAKE_CURRENT_LIST_DIR}/http/http_bench_qt_server.cpp)
  target_link_libraries(http_bench_qt_server PRIVATE Qt6::Core Qt6::HttpServer)
  set_target_properties(http_bench_qt_server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-tools)
  add_dependencies(bench_all http_bench_qt_server)
else()
  message(STATUS "Qt HttpServer not found: bench/http.sh compares against nothing")
endif()

# The whole web pipeline runs in the station's own web server command.
add_dependencies(bench_all velloway-web)
