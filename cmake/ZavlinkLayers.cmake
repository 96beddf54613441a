# zavlink_layer(TARGET target LAYER name FILES files... MAY_INCLUDE paths...)
# Makes `target` depend on a check of its layer's files: they may include the
# C and C++ standard headers and, by quoted path from the repository root,
# only what lies under the paths named (a folder, or one generated file). A
# file that includes anything else (a Qt or system header, another program's
# files) fails the build with the file, the line and the rule.
set(ZAVLINK_LAYER_SCRIPT ${CMAKE_SOURCE_DIR}/cmake/check_layer.cmake)

function(zavlink_layer)
  cmake_parse_arguments(L "" "TARGET;LAYER" "FILES;MAY_INCLUDE" ${ARGN})
  set(rules ${CMAKE_CURRENT_BINARY_DIR}/${L_TARGET}_layer_rules.cmake)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${L_TARGET}_layer.stamp)
  file(WRITE ${rules}
    "set(LAYER \"${L_LAYER}\")\nset(FILES \"${L_FILES}\")\nset(MAY_INCLUDE \"${L_MAY_INCLUDE}\")\n")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DRULES=${rules} -DSTAMP=${stamp} -P ${ZAVLINK_LAYER_SCRIPT}
    DEPENDS ${L_FILES} ${rules} ${ZAVLINK_LAYER_SCRIPT}
    COMMENT "Checking the includes of ${L_LAYER}"
    VERBATIM)
  add_custom_target(${L_TARGET}_layer DEPENDS ${stamp})
  add_dependencies(${L_TARGET} ${L_TARGET}_layer)
endfunction()

# The files of a program folder that the layer check reads: its sources and
# headers (resources included).
function(zavlink_folder_files out dir)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*.cpp)
  set(${out} ${files} PARENT_SCOPE)
endfunction()
