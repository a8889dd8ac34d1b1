# The application's windows over the framework: the resources, one page
# target for each room with a window (it adds no include folder: the page's
# header stands in its room's folder), and the main window, the only code
# that includes the pages.
find_package(Qt6 REQUIRED COMPONENTS Widgets)

add_library(nubrio_resources STATIC
  resources/resources.cpp
  resources/script_panel_template.cpp
  resources/touch_demo_template.cpp)
target_include_directories(nubrio_resources PUBLIC resources)
target_link_libraries(nubrio_resources PUBLIC velka_framework nubrio_ids)

add_library(nubrio_versionup_page STATIC
  versionup/tab2_dialog.cpp
  versionup/update_firmware.cpp
  versionup/graph_config.cpp
  versionup/config_dialogs.cpp)
target_link_libraries(nubrio_versionup_page PUBLIC velka_framework nubrio_versionup nubrio_console nubrio_common
  nubrio_ids cmd PRIVATE nubrio_resources)

add_library(nubrio_script_page STATIC script/tab3_dialog.cpp)
target_link_libraries(nubrio_script_page PUBLIC velka_framework nubrio_script nubrio_common cmd
  PRIVATE nubrio_resources nubrio_ids)

add_library(nubrio_touchdemo_page STATIC touchdemo/tab1_dialog.cpp)
target_link_libraries(nubrio_touchdemo_page PUBLIC velka_framework nubrio_touchdemo nubrio_common
  PRIVATE nubrio_resources nubrio_ids)

add_library(nubrio_gui STATIC
  app/tivara_app.cpp
  app/tivara_dlg.cpp)
target_include_directories(nubrio_gui PUBLIC app)
target_link_libraries(nubrio_gui PUBLIC velka_framework nubrio_versionup_page nubrio_script_page
  nubrio_touchdemo_page nubrio_resources nubrio_common cmd)

add_executable(nubrio app/main.cpp)
target_link_libraries(nubrio PRIVATE nubrio_gui)
# The program finds its libraries beside itself.
set_target_properties(nubrio PROPERTIES BUILD_RPATH "$ORIGIN")
