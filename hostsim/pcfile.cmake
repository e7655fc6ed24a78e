# hostsim's PC file program (host side of the display's PC file service) is
# built into the hostsim library, whose menu runs it; this name stays for
# the targets that ask for the program alone. Included by hostsim's
# CMakeLists.txt.
add_library(hostsimpcfile INTERFACE)
target_link_libraries(hostsimpcfile INTERFACE hostsim)
