# The 5250 keyboard of a display session: keyboard state and operator
# errors, keyboard functions, key dispatch and typeahead, and the
# keyboard-map compiler. Included by the engine's CMakeLists.txt.
add_library(enginekbd STATIC
  s5250oper.cpp
  s5250kbd.cpp
  s5250kdsp.cpp
  s5250kmap.cpp)
target_include_directories(enginekbd PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(enginekbd PUBLIC engine nbwin)
