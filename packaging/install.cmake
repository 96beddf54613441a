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

# zavlink_install_service(TARGET <exe> UNIT <packaging/ template name>)
# Installs a systemd unit template beside the desktop entries, into
# <prefix>/lib/systemd/system, with @ZAVHOST_BINARY@ made the installed
# program's full path (the prefix is known only when installing).
function(zavlink_install_service)
  cmake_parse_arguments(S "" "TARGET;UNIT" "" ${ARGN})
  set(template ${CMAKE_SOURCE_DIR}/packaging/${S_UNIT}.in)
  install(CODE "
    set(ZAVHOST_BINARY \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${S_TARGET}>\")
    set(unit_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
    configure_file(\"${template}\" \"\${unit_dir}/${S_UNIT}\" @ONLY)
    message(STATUS \"Installing: \${unit_dir}/${S_UNIT}\")
  ")
endfunction()
