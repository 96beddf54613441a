# The serial engine's benchmark: throughput and CPU of reading and writing a
# pseudo-terminal through CCommPort, beside socat moving the same bytes.
# Run: build/bench/engine_bench [megabytes] [paced-seconds]
add_executable(engine_bench ${CMAKE_CURRENT_LIST_DIR}/engine_bench.cpp)
target_link_libraries(engine_bench PRIVATE zl_engine zl_test_support Threads::Threads)
