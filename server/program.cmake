# The Zavhost program: its resources, its main window and the executable
# (built at the top of the build folder: build/Zavhost).
include(${CMAKE_SOURCE_DIR}/shell/embed.cmake)
include(${CMAKE_SOURCE_DIR}/packaging/install.cmake)

set(ZAVHOST_ICON_DIR ${CMAKE_CURRENT_LIST_DIR}/resources/icons)
set(ZAVHOST_ICONS
  main-16 main-32 main-48 main-64 main-128
  port_open-32 port_open-16 port_closed-32 port_closed-16
  serial_to_net_idle-32 serial_to_net_active-32 net_to_serial_idle-32 net_to_serial_active-32)
list(TRANSFORM ZAVHOST_ICONS PREPEND ${ZAVHOST_ICON_DIR}/)
list(TRANSFORM ZAVHOST_ICONS APPEND .png)
zavlink_embed_files(${CMAKE_CURRENT_BINARY_DIR}/zavhost_icons.inc ${ZAVHOST_ICONS})

# Resources register themselves at start-up: an object library, so that every
# program and test that links it really carries them.
add_library(zl_zavhost_resources OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/resources/zavhost_resources.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/zavhost_icons.inc)
target_include_directories(zl_zavhost_resources PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
target_link_libraries(zl_zavhost_resources PUBLIC zl_shell)

# The main window and what it owns: the listening socket and the connections.
add_library(zl_zavhost_window STATIC
  ${CMAKE_CURRENT_LIST_DIR}/zavhost_dlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zavhost_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_return.cpp
  ${CMAKE_CURRENT_LIST_DIR}/listen_socket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link_socket.cpp)
target_link_libraries(zl_zavhost_window PUBLIC zl_shell zl_engine zl_link zl_platform_net)

add_executable(Zavhost ${CMAKE_CURRENT_LIST_DIR}/zavhost_app.cpp)
target_link_libraries(Zavhost PRIVATE zl_zavhost_window zl_zavhost_resources zl_platform_ui_main)
set_target_properties(Zavhost PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
zavlink_install_program(TARGET Zavhost NAME zavhost ICONS ${ZAVHOST_ICON_DIR})
zavlink_install_service(TARGET Zavhost UNIT zavhost@.service)
