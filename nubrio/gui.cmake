# The application: windows over the framework.
find_package(Qt6 REQUIRED COMPONENTS Widgets)

add_library(nubrio_gui STATIC
  resources/resources.cpp
  resources/script_panel_template.cpp
  resources/touch_demo_template.cpp
  app/tivara_app.cpp
  app/tivara_dlg.cpp
  versionup/tab2_dialog.cpp
  versionup/update_firmware.cpp
  versionup/graph_config.cpp
  console/config_dialogs.cpp
  script/tab3_dialog.cpp
  touchdemo/tab1_dialog.cpp)
target_include_directories(nubrio_gui PUBLIC app versionup script resources)
target_link_libraries(nubrio_gui PUBLIC velka_framework nubrio_console nubrio_versionup nubrio_script nubrio_touchdemo nubrio_log cmd)

add_executable(nubrio app/main.cpp)
target_link_libraries(nubrio PRIVATE nubrio_gui velka_cli)
# The program finds its libraries beside itself.
set_target_properties(nubrio PROPERTIES BUILD_RPATH "$ORIGIN")
velka_cli_docs(nubrio "bench tool of the Velka touch-panel controller board")
