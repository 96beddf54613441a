# zavlink_add_program(NAME <exe> PREFIX <library prefix> INSTALL_NAME <name>
#                     ICONS <icon stems...> RESOURCES <source> WINDOW <sources...>
#                     LIBS <libraries...> MAIN <source> [SERVICE <unit template>])
# One program: its icons embedded into its resources (an object library, so
# that every program and test that links it really carries them), its main
# window and what it owns (zl_<prefix>_window, which tests link too), and the
# executable at the top of the build folder (build/<exe>), installed with its
# desktop entry, icons and, when given, a systemd unit template. The icons are
# resources/icons/<stem>.png of the calling folder.
include(${CMAKE_SOURCE_DIR}/shell/embed.cmake)
include(${CMAKE_SOURCE_DIR}/packaging/install.cmake)

function(zavlink_add_program)
  cmake_parse_arguments(P "" "NAME;PREFIX;INSTALL_NAME;RESOURCES;MAIN;SERVICE" "ICONS;WINDOW;LIBS" ${ARGN})
  set(icon_dir ${CMAKE_CURRENT_SOURCE_DIR}/resources/icons)
  set(icons ${P_ICONS})
  list(TRANSFORM icons PREPEND ${icon_dir}/)
  list(TRANSFORM icons APPEND .png)
  set(embedded ${CMAKE_CURRENT_BINARY_DIR}/${P_PREFIX}_icons.inc)
  zavlink_embed_files(${embedded} ${icons})

  add_library(zl_${P_PREFIX}_resources OBJECT ${P_RESOURCES} ${embedded})
  target_include_directories(zl_${P_PREFIX}_resources PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
  target_link_libraries(zl_${P_PREFIX}_resources PUBLIC zl_shell)

  add_library(zl_${P_PREFIX}_window STATIC ${P_WINDOW})
  target_link_libraries(zl_${P_PREFIX}_window PUBLIC zl_shell ${P_LIBS})

  add_executable(${P_NAME} ${P_MAIN})
  target_link_libraries(${P_NAME} PRIVATE zl_${P_PREFIX}_window zl_${P_PREFIX}_resources zl_platform_ui_main)
  set_target_properties(${P_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  zavlink_install_program(TARGET ${P_NAME} NAME ${P_INSTALL_NAME} ICONS ${icon_dir})
  if(P_SERVICE)
    zavlink_install_service(TARGET ${P_NAME} UNIT ${P_SERVICE})
  endif()

  # The folder's files use the platform's names, the link protocol, the shell
  # and their own; the generated icon arrays are theirs too.
  zavlink_folder_files(files ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  zavlink_layer(TARGET zl_${P_PREFIX}_window LAYER "${folder}/" FILES ${files}
    MAY_INCLUDE platform/core platform/kernel platform/net platform/ui link shell ${folder} ${P_PREFIX}_icons.inc)
endfunction()
