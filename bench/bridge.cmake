# The bridge benchmarks: Zavhost's real window (bridge_host, a harness that
# starts its service) between a pseudo-terminal device and a loopback client.
#   build/bench/bridge_bench [megabytes]  beside socat doing the same job
#   build/bench/soak_bench [seconds]      random traffic both ways, every byte checked
add_executable(bridge_host ${CMAKE_CURRENT_LIST_DIR}/bridge_host.cpp)
target_link_libraries(bridge_host PRIVATE zl_zavhost_window zl_zavhost_resources)

add_library(zl_bench_support STATIC ${CMAKE_CURRENT_LIST_DIR}/bench_support.cpp)
target_link_libraries(zl_bench_support PUBLIC Threads::Threads)

foreach(bench IN ITEMS bridge_bench soak_bench)
  add_executable(${bench} ${CMAKE_CURRENT_LIST_DIR}/${bench}.cpp)
  target_link_libraries(${bench} PRIVATE zl_bench_support)
  target_compile_definitions(${bench} PRIVATE BRIDGE_HOST="$<TARGET_FILE:bridge_host>")
  add_dependencies(${bench} bridge_host)
endforeach()
