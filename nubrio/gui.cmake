# The application: windows over the framework.
find_package(Qt6 REQUIRED COMPONENTS Widgets)

add_library(nubrio_gui STATIC
  resources/resources.cpp
  app/tivara_app.cpp
  app/tivara_dlg.cpp
  versionup/tab2_dialog.cpp
  versionup/update_firmware.cpp
  resources/graph_config_template.cpp
  console/graph_config.cpp)
target_link_libraries(nubrio_gui PUBLIC velka_framework nubrio_versionup nubrio_console nubrio_log cmd)

add_executable(nubrio app/main.cpp)
target_link_libraries(nubrio PRIVATE nubrio_gui)
# The program finds its libraries beside itself.
set_target_properties(nubrio PROPERTIES BUILD_RPATH "$ORIGIN")
