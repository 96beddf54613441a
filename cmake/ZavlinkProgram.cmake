# zavlink_add_program(NAME <exe> PREFIX <library prefix> INSTALL_NAME <name>
#                     ICONS <icon stems...> RESOURCES <source> WINDOW <sources...>
#                     LIBS <libraries...> MAIN <source>
#                     [HEADLESS_LIBS <libraries...>] [SERVICES <unit templates...>])
# One program: its icons embedded into its resources (an object library, so
# that every program and test that links it really carries them), its main
# window and what it owns (zl_<prefix>_window, which tests link too), and the
# executable at the top of the build folder (build/<exe>), installed with its
# desktop entry, icons and, when given, systemd units. The icons are
# resources/icons/<stem>.png of the calling folder.
#
# With HEADLESS_LIBS the program also runs without a display, and then loads
# no Qt: <exe> is built on the dialog framework without widgets
# (zl_shell_headless, the HEADLESS_LIBS in place of LIBS), and the same window
# code on Qt Widgets becomes <exe>-window, which <exe> runs in its place when
# it is not told --headless (installed in <libexec>/zavlink).
include(${CMAKE_SOURCE_DIR}/shell/embed.cmake)
include(${CMAKE_SOURCE_DIR}/packaging/install.cmake)

function(zavlink_add_program)
  cmake_parse_arguments(P "" "NAME;PREFIX;INSTALL_NAME;RESOURCES;MAIN" "ICONS;WINDOW;LIBS;HEADLESS_LIBS;SERVICES"
                        ${ARGN})
  set(icon_dir ${CMAKE_CURRENT_SOURCE_DIR}/resources/icons)
  set(icons ${P_ICONS})
  list(TRANSFORM icons PREPEND ${icon_dir}/)
  list(TRANSFORM icons APPEND .png)
  set(embedded ${CMAKE_CURRENT_BINARY_DIR}/${P_PREFIX}_icons.inc)
  zavlink_embed_files(${embedded} ${icons})

  add_library(zl_${P_PREFIX}_resources OBJECT ${P_RESOURCES} ${embedded})
  target_include_directories(zl_${P_PREFIX}_resources PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
  # Tests link the resources with the window build; the executables take the objects alone.
  target_link_libraries(zl_${P_PREFIX}_resources PUBLIC zl_shell)

  # The window code, compiled once for both frameworks.
  add_library(zl_${P_PREFIX}_window_objects OBJECT ${P_WINDOW})
  add_library(zl_${P_PREFIX}_main OBJECT ${P_MAIN})
  add_library(zl_${P_PREFIX}_window STATIC $<TARGET_OBJECTS:zl_${P_PREFIX}_window_objects>)
  target_link_libraries(zl_${P_PREFIX}_window PUBLIC zl_shell ${P_LIBS})

  set(window_exe ${P_NAME})
  if(P_HEADLESS_LIBS)
    set(window_exe ${P_NAME}-window)
    add_library(zl_${P_PREFIX}_headless STATIC $<TARGET_OBJECTS:zl_${P_PREFIX}_window_objects>)
    target_link_libraries(zl_${P_PREFIX}_headless PUBLIC zl_shell_headless ${P_HEADLESS_LIBS})
    add_executable(${P_NAME} $<TARGET_OBJECTS:zl_${P_PREFIX}_resources> $<TARGET_OBJECTS:zl_${P_PREFIX}_main>)
    target_link_libraries(${P_NAME} PRIVATE zl_${P_PREFIX}_headless zl_platform_ui_headless_main)
    set_target_properties(${P_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    add_dependencies(${P_NAME} ${window_exe})
  endif()
  add_executable(${window_exe} $<TARGET_OBJECTS:zl_${P_PREFIX}_resources> $<TARGET_OBJECTS:zl_${P_PREFIX}_main>)
  target_link_libraries(${window_exe} PRIVATE zl_${P_PREFIX}_window zl_platform_ui_main)
  set_target_properties(${window_exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

  zavlink_install_program(TARGET ${P_NAME} NAME ${P_INSTALL_NAME} ICONS ${icon_dir})
  if(P_HEADLESS_LIBS)
    install(TARGETS ${window_exe} RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zavlink)
  endif()
  foreach(unit IN LISTS P_SERVICES)
    zavlink_install_service(TARGET ${P_NAME} UNIT ${unit})
  endforeach()

  # The folder's files use the platform's names, the link protocol, the shell
  # and their own; the generated icon arrays are theirs too.
  zavlink_folder_files(files ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  zavlink_layer(TARGET zl_${P_PREFIX}_window_objects LAYER "${folder}/" FILES ${files}
    MAY_INCLUDE platform/core platform/kernel platform/net platform/ui link shell ${folder} ${P_PREFIX}_icons.inc)
endfunction()
