# Screen painting, cursor and the status line of a display session, and a
# bare session view for tools and tests. Included by the engine's
# CMakeLists.txt.
add_library(enginepaint STATIC
  s5250pnt.cpp
  s5250sts.cpp
  s5250view.cpp)
target_include_directories(enginepaint PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(enginepaint PUBLIC engine nbwin)
