# Real services for the tests, started and stopped by CTest fixtures so that `ctest` alone
# works: a test that says FIXTURES cups / avahi (or NETNS) in velloway_gtest gets them, and
# reads what they wrote with testing_support::serviceEnv("cups") / serviceEnv("avahi").
set(_services_dir ${CMAKE_CURRENT_LIST_DIR})

add_test(NAME services.cups.start
  COMMAND bash ${_services_dir}/cups.sh start ${VELLOWAY_TEST_SERVICES_DIR}/cups)
add_test(NAME services.cups.stop
  COMMAND bash ${_services_dir}/cups.sh stop ${VELLOWAY_TEST_SERVICES_DIR}/cups)
set_tests_properties(services.cups.start PROPERTIES FIXTURES_SETUP cups LABELS services TIMEOUT 60)
set_tests_properties(services.cups.stop PROPERTIES FIXTURES_CLEANUP cups LABELS services TIMEOUT 60)

add_test(NAME services.avahi.start
  COMMAND bash ${_services_dir}/avahi.sh start ${VELLOWAY_TEST_SERVICES_DIR}/avahi ${VELLOWAY_TEST_NETNS})
add_test(NAME services.avahi.stop
  COMMAND bash ${_services_dir}/avahi.sh stop ${VELLOWAY_TEST_SERVICES_DIR}/avahi ${VELLOWAY_TEST_NETNS})
set_tests_properties(services.avahi.start PROPERTIES FIXTURES_SETUP avahi LABELS services TIMEOUT 60)
set_tests_properties(services.avahi.stop PROPERTIES FIXTURES_CLEANUP avahi LABELS services TIMEOUT 60)

# Smoke tests of the fixtures themselves, through the same paths other areas' tests use.
velloway_gtest(test_services_cups LABEL services
  SOURCES ${_services_dir}/cups_fixture_test.cpp
  LIBS Cups::Cups
  FIXTURES cups
  TIMEOUT 60)
velloway_gtest(test_services_avahi LABEL services
  SOURCES ${_services_dir}/avahi_fixture_test.cpp
  NETNS
  TIMEOUT 60)


# Self-check of the screenshot helper: the host's window under Xvfb.
add_test(NAME services.screenshot.velloway_window
  COMMAND bash ${_services_dir}/screenshot_check.sh $<TARGET_FILE:velloway>
          ${VELLOWAY_TEST_SERVICES_DIR}/screenshot/velloway.png)
set_tests_properties(services.screenshot.velloway_window PROPERTIES LABELS services TIMEOUT 90)
