# The bridge benchmarks: Zavhost's real window (the program, or zavhost_harness
# from tests/support, which starts its service) between a pseudo-terminal
# device and a loopback client.
#   build/bench/bridge_bench [megabytes] [turns]  beside socat doing the same job
#   build/bench/soak_bench [seconds]      random traffic both ways, every byte checked
add_library(zl_bench_support STATIC ${CMAKE_CURRENT_LIST_DIR}/bench_support.cpp)
target_link_libraries(zl_bench_support PUBLIC zl_test_support Threads::Threads)
target_compile_definitions(zl_bench_support PRIVATE ZAVHOST_HARNESS="$<TARGET_FILE:zavhost_harness>"
                                                    ZAVHOST_PROGRAM="$<TARGET_FILE:Zavhost>")
add_dependencies(zl_bench_support zavhost_harness Zavhost)

foreach(bench IN ITEMS bridge_bench soak_bench)
  add_executable(${bench} ${CMAKE_CURRENT_LIST_DIR}/${bench}.cpp)
  target_link_libraries(${bench} PRIVATE zl_bench_support)
  target_compile_definitions(${bench} PRIVATE ZAVHOST_HARNESS="$<TARGET_FILE:zavhost_harness>"
                                              ZAVHOST_PROGRAM="$<TARGET_FILE:Zavhost>")
endforeach()
