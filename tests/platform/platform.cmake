velloway_gtest(test_platform_core LABEL platform
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_test.cpp)

# Writes committed records until killed; the durability test SIGKILLs it mid-stream.
add_executable(platform_db_writer ${CMAKE_CURRENT_LIST_DIR}/db_writer_main.cpp)
target_link_libraries(platform_db_writer PRIVATE app_platform)

velloway_gtest(test_platform_database LABEL platform
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/database_test.cpp)
target_compile_definitions(test_platform_database PRIVATE
  VELLOWAY_DB_WRITER="$<TARGET_FILE:platform_db_writer>")
add_dependencies(test_platform_database platform_db_writer)

velloway_gtest(test_platform_services LABEL platform
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/coroutine_rule_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/disk_room_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/download_names_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/method_channel_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_start_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/secret_box_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/worker_resource_test.cpp)
