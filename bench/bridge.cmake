# The bridge benchmark: Zavhost's real window (zavhost_driver, the harness of
# the end-to-end tests, which starts its service) between a pseudo-terminal
# device and a loopback client, beside socat doing the same job in the same run.
# Run: build/bench/bridge_bench [megabytes]
add_executable(bridge_bench ${CMAKE_CURRENT_LIST_DIR}/bridge_bench.cpp)
target_link_libraries(bridge_bench PRIVATE Threads::Threads)
target_compile_definitions(bridge_bench PRIVATE BRIDGE_HOST="$<TARGET_FILE:zavhost_driver>")
add_dependencies(bridge_bench zavhost_driver)
