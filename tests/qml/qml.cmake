# QML tests: one runner, one CTest test per tst_*.qml file.
set(_qml_tests_dir ${CMAKE_CURRENT_LIST_DIR})

# Every C++ source under tests/qml/ is part of the runner (fakes register themselves
# through qml_test_setup.h).
file(GLOB_RECURSE _qml_test_sources CONFIGURE_DEPENDS ${_qml_tests_dir}/*.cpp)
add_executable(test_qml ${_qml_test_sources})
target_link_libraries(test_qml PRIVATE velloway_options app velloway_fake_cloud
  Qt6::Gui Qt6::Qml Qt6::Quick Qt6::QuickControls2 Qt6::QuickTest Qt6::Network QCoro6::Core PkgConfig::SQLITE3)
target_compile_definitions(test_qml PRIVATE QUICK_TEST_SOURCE_DIR="${_qml_tests_dir}"
  VELLOWAY_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
set_target_properties(test_qml PROPERTIES BUILD_RPATH "${CMAKE_BINARY_DIR}/bin")
target_include_directories(test_qml PRIVATE ${CMAKE_SOURCE_DIR}/tests)

file(GLOB_RECURSE _qml_test_files CONFIGURE_DEPENDS ${_qml_tests_dir}/tst_*.qml)
foreach(_file IN LISTS _qml_test_files)
  get_filename_component(_name ${_file} NAME_WE)
  add_test(NAME qml.${_name} COMMAND test_qml -input ${_file})
  set_tests_properties(qml.${_name} PROPERTIES LABELS qml TIMEOUT 60 ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endforeach()
# One row per answering dialog, each over a station of its own.
set_tests_properties(qml.tst_answering_dialogs PROPERTIES TIMEOUT 600)
# Files whose tests each start a station and run a flow through it take longer on a busy
# machine.
set_tests_properties(qml.tst_photopass qml.tst_kiosk PROPERTIES TIMEOUT 180)
set_tests_properties(qml.tst_station_window PROPERTIES TIMEOUT 300)
foreach(_file IN LISTS _qml_test_files)
  get_filename_component(_name ${_file} NAME_WE)
  velloway_quick_window_tests(qml.${_name})
endforeach()

# The runner's own guarantee: a warning fails the run, whether it comes inside a test
# function or while the file loads.
foreach(_case IN ITEMS "warning_in_test|undefinedName is not defined" "warning_on_load|missingObject is not defined")
  string(REPLACE "|" ";" _case "${_case}")
  list(GET _case 0 _name)
  list(GET _case 1 _text)
  add_test(NAME qml.selfcheck.${_name}
    COMMAND bash ${_qml_tests_dir}/expect_warning_failure.sh $<TARGET_FILE:test_qml>
            ${_qml_tests_dir}/selfcheck/${_name}.qml "${_text}")
  set_tests_properties(qml.selfcheck.${_name} PROPERTIES LABELS qml TIMEOUT 60)
endforeach()
