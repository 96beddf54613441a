# zavlink_install_program(TARGET <exe> NAME <icon and desktop-file name> ICONS <dir>)
# Installs a program with its desktop entry (packaging/<name>.desktop) and its
# application icon in every hicolor size it is drawn at (<dir>/main-<size>.png).
include(GNUInstallDirs)

function(zavlink_install_program)
  cmake_parse_arguments(P "" "TARGET;NAME;ICONS" "" ${ARGN})
  install(TARGETS ${P_TARGET} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/${P_NAME}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 16 32 48 64 128)
    install(FILES ${P_ICONS}/main-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${P_NAME}.png)
  endforeach()
endfunction()
