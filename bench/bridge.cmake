# The bridge benchmark: Zavhost's real window (bridge_host, a harness that
# starts its service) between a pseudo-terminal device and a loopback client,
# beside socat doing the same job in the same run.
# Run: build/bench/bridge_bench [megabytes]
add_executable(bridge_host ${CMAKE_CURRENT_LIST_DIR}/bridge_host.cpp)
target_link_libraries(bridge_host PRIVATE zl_zavhost_window zl_zavhost_resources)

add_executable(bridge_bench ${CMAKE_CURRENT_LIST_DIR}/bridge_bench.cpp)
target_link_libraries(bridge_bench PRIVATE Threads::Threads)
target_compile_definitions(bridge_bench PRIVATE BRIDGE_HOST="$<TARGET_FILE:bridge_host>")
add_dependencies(bridge_bench bridge_host)
