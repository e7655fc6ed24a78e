# hostsim's TN5250 server on loopback, for tests, the benchmark and a
# demo host. Included by hostsim's CMakeLists.txt.
find_package(Threads REQUIRED)
add_library(hostsimtn STATIC telnet.cpp)
target_include_directories(hostsimtn PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(hostsimtn PUBLIC hostsim Threads::Threads)
