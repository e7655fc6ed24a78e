# The host side of a display session: conversation driver, session start-up,
# adapter binding, communication errors and trace. Included by the engine's
# CMakeLists.txt.
add_library(enginehost STATIC
  bindcomm.cpp
  s5250conv.cpp
  s5250dlg.cpp
  s5250err.cpp
  s5250host.cpp
  s5250start.cpp
  s5250trc.cpp)
target_include_directories(enginehost PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# Text-assist mode builds on the engine alone, so the driver sends its
# records directly.
target_link_libraries(enginehost PUBLIC engine enginekbd enginetext sharedhelpers nbwin adapterif)
# The platform's private directory and path helpers.
target_include_directories(enginehost PRIVATE ${CMAKE_SOURCE_DIR}/platform)
