# hostsim's transfer function over SQLite and the router entries beside
# it, for the file transfer program's tests, benchmarks and demo host.
# Included by hostsim's CMakeLists.txt.
find_package(SQLite3 REQUIRED)
add_library(hostsimft STATIC fthost.cpp ftstmt.cpp ftdemo.cpp)
target_include_directories(hostsimft PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(hostsimft PUBLIC SQLite::SQLite3)
