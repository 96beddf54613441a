# The client's receive path: the real window (offscreen) fed 1 MB and 4 MB from
# a loopback server in one-byte and 4 KB sends; time to the last byte shown,
# peak memory, and how long typed keys wait meanwhile.
# Run: build/bench/client_bench   (or: client_bench SEND_SIZE MEGABYTES)
if(TARGET zl_zavterm_window)
  add_executable(client_bench
    ${CMAKE_CURRENT_LIST_DIR}/client_bench.cpp
    ${CMAKE_SOURCE_DIR}/tests/client/loopback_server.cpp)
  target_link_libraries(client_bench PRIVATE zl_zavterm_window zl_zavterm_resources zl_test_support Threads::Threads)
endif()
