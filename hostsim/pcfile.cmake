# hostsim's PC file program (host side of the display's PC file service).
# Included by hostsim's CMakeLists.txt.
add_library(hostsimpcfile STATIC pcfilehost.cpp)
target_include_directories(hostsimpcfile PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(hostsimpcfile PUBLIC hostsim)
