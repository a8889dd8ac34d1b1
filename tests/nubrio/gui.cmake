add_executable(nubrio_gui_tests
  gui/gui_fixture.cpp
  gui/main_window_test.cpp
  gui/ui_thread_test.cpp
  gui/version_up_panel_test.cpp
  gui/update_firmware_test.cpp
  gui/graph_config_test.cpp
  gui/console_dialogs_test.cpp
  gui/script_panel_test.cpp
  gui/touch_demo_page_test.cpp)
target_link_libraries(nubrio_gui_tests PRIVATE nubrio_gui velka_framework_testkit sim_controller_headers velka_test_support nubrio_common GTest::gtest)
# The script panel's tests run the example script of the command-line runner.
target_compile_definitions(nubrio_gui_tests PRIVATE VELKA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
set(_gui_test_env "")
if(VELKA_SANITIZE STREQUAL "thread")
  set(_gui_test_env "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/gui/tsan.supp")
endif()
gtest_discover_tests(nubrio_gui_tests DISCOVERY_TIMEOUT 30 PROPERTIES ENVIRONMENT "${_gui_test_env}")

# The program itself against a failing board scripted from outside.
add_test(NAME nubrio_sim_faults
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/program/sim_faults_test.sh $<TARGET_FILE:nubrio>
          $<TARGET_FILE:velka-sample-images>)
set_tests_properties(nubrio_sim_faults PROPERTIES ENVIRONMENT "${_gui_test_env}" TIMEOUT 120)
