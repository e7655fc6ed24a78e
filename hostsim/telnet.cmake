# hostsim's TN5250 server on loopback, for tests, the benchmark and a
# demo host. Included by hostsim's CMakeLists.txt.
find_package(Threads REQUIRED)
add_library(hostsimtn STATIC telnet.cpp)
target_include_directories(hostsimtn PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(hostsimtn PUBLIC hostsim Threads::Threads)

# The server as a program, for trying a session by hand.
add_executable(hostsimtnd telnet_main.cpp)
target_link_libraries(hostsimtnd PRIVATE hostsimtn)
