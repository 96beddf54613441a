# The serial port engine: CCommPort and its watcher thread.
add_library(zl_engine STATIC
  ${CMAKE_CURRENT_LIST_DIR}/comm_port.cpp)
target_link_libraries(zl_engine PUBLIC zl_link zl_platform_kernel zl_platform_core)
