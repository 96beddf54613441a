# The layer check (cmake/check_layer.cmake) on small files: every forbidden
# include fails it with the file and the line; allowed ones pass.
# Run by CTest: cmake -DSCRIPT=<check_layer.cmake> -DWORK=<folder> -P <this file>
file(MAKE_DIRECTORY ${WORK})
set(failures "")

function(check_case name content expect_pass)
  set(source ${WORK}/${name}.cpp)
  set(rules ${WORK}/${name}_rules.cmake)
  file(WRITE ${source} "${content}")
  file(WRITE ${rules} "set(LAYER \"server/\")\nset(FILES \"${source}\")\nset(MAY_INCLUDE \"platform/core;link;server\")\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DRULES=${rules} -P ${SCRIPT}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect_pass AND NOT result EQUAL 0)
    set(failures "${failures}${name}: refused an allowed file:\n${err}\n" PARENT_SCOPE)
  elseif(NOT expect_pass AND result EQUAL 0)
    set(failures "${failures}${name}: let a forbidden include through\n" PARENT_SCOPE)
  elseif(NOT expect_pass AND NOT err MATCHES "${name}.cpp")
    set(failures "${failures}${name}: the message does not name the file:\n${err}\n" PARENT_SCOPE)
  endif()
endfunction()

check_case(qt_widget "#include <vector>\n#include <QWidget>\n" FALSE)
check_case(termios "#include <termios.h>\n" FALSE)
check_case(posix_socket "  #  include <sys/socket.h>\n" FALSE)
check_case(c_header "#include <stdio.h>\n" FALSE)
check_case(other_program "#include \"client/zavterm_dlg.h\"\n" FALSE)
check_case(higher_platform_layer "#include \"platform/ui/dialog.h\"\n" FALSE)
check_case(folder_name_prefix "#include \"server_extra/x.h\"\n" FALSE)
check_case(allowed
  "#include <cstdio>\n#include <string_view>\n#include \"link/link_config.h\" // <QWidget> in a comment\n#include \"platform/core/wnd.h\"\n#include \"server/comm_port.h\"\n"
  TRUE)

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
