add_executable(nubrio_gui_tests
  gui/gui_fixture.cpp
  gui/main_window_test.cpp
  gui/version_up_panel_test.cpp
  gui/update_firmware_test.cpp
  gui/graph_config_test.cpp)
target_link_libraries(nubrio_gui_tests PRIVATE nubrio_gui GTest::gtest)
gtest_discover_tests(nubrio_gui_tests DISCOVERY_TIMEOUT 30)
