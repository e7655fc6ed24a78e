# The host-driven PC file service of a display session. Included by the
# engine's CMakeLists.txt.
add_library(enginepcfile STATIC s5250pcf.cpp)
target_include_directories(enginepcfile PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(enginepcfile PUBLIC engine enginekbd enginepaint nbwin)
# The platform's drive mapping, which decides where a path may go.
target_include_directories(enginepcfile PRIVATE ${CMAKE_SOURCE_DIR}/platform)
