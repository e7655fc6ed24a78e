# Helpers shared by every area's CMakeLists.txt.

find_program(NB_WINDRES NAMES x86_64-w64-mingw32-windres windres REQUIRED)

# nb_add_res(<target> <script.rc> [DEPENDS files...] [INCLUDES dirs...])
# Compiles a resource script to <target>.res in the program directory.
# The host cpp preprocesses it, with platform/include on the include path
# so scripts can include the platform's constant headers.
function(nb_add_res target rc)
  cmake_parse_arguments(A "" "OUTPUT" "DEPENDS;INCLUDES" ${ARGN})
  get_filename_component(rc_abs ${rc} ABSOLUTE)
  get_filename_component(rc_dir ${rc_abs} DIRECTORY)
  if(A_OUTPUT)
    set(out ${NB_PROGRAM_DIR}/${A_OUTPUT})
  else()
    set(out ${NB_PROGRAM_DIR}/${target}.res)
  endif()
  set(incs -I ${rc_dir} -I ${CMAKE_SOURCE_DIR}/platform/include)
  foreach(d ${A_INCLUDES})
    list(APPEND incs -I ${d})
  endforeach()
  add_custom_command(OUTPUT ${out}
    COMMAND ${NB_WINDRES} --preprocessor=cpp --preprocessor-arg=-E
            --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED
            ${incs} -O res -o ${out} ${rc_abs}
    DEPENDS ${rc_abs} ${A_DEPENDS}
    COMMENT "windres ${rc}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${out})
endfunction()

# nb_limit_exports(<target> names... [NO_ORDINALS] [CXX patterns...]): a
# linker version script makes the names (C linkage), win_module_ordinals
# unless NO_ORDINALS, and the C++ functions whose demangled names match the
# patterns ("ns::name*") the library's only exports; everything linked into
# it stays local. A <target>_exports test checks the built library.
function(nb_limit_exports target)
  cmake_parse_arguments(A "NO_ORDINALS" "" "CXX" ${ARGN})
  set(exports ${A_UNPARSED_ARGUMENTS})
  if(NOT A_NO_ORDINALS)
    list(APPEND exports win_module_ordinals)
  endif()
  list(REMOVE_DUPLICATES exports)
  list(JOIN exports ";\n    " names)
  set(cxx "")
  if(A_CXX)
    list(JOIN A_CXX ";\n      " patterns)
    set(cxx "    extern \"C++\" {\n      ${patterns};\n    };\n")
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(CONFIGURE OUTPUT ${script}
    CONTENT "{\n  global:\n    ${names};\n${cxx}  local: *;\n};\n")
  target_link_options(${target} PRIVATE LINKER:--version-script=${script})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
  if(NB_TESTS)
    list(JOIN exports "," expected)
    list(JOIN A_CXX "," expected_cxx)
    add_test(NAME ${target}_exports COMMAND ${CMAKE_COMMAND}
      "-DMODULE=$<TARGET_FILE:${target}>" "-DEXPECTED=${expected}" "-DCXX=${expected_cxx}"
      -P ${CMAKE_SOURCE_DIR}/cmake/CheckExports.cmake)
  endif()
endfunction()

# nb_add_module(<target> sources... [EXPORTS names...] [NO_ORDINALS]): a
# library the system loads by name (LoadLibrary), built as <target>.so in
# the program directory. With EXPORTS, only those names and
# win_module_ordinals are exported (nb_limit_exports). NO_ORDINALS: a
# module bound by name only, without the table.
function(nb_add_module target)
  cmake_parse_arguments(A "NO_ORDINALS" "" "EXPORTS" ${ARGN})
  add_library(${target} MODULE ${A_UNPARSED_ARGUMENTS})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${NB_PROGRAM_DIR})
  target_link_libraries(${target} PRIVATE nbwin)
  # Every module has its own win_module_ordinals table; its references bind
  # to its own, not to a linked library's table of the same name.
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
  if(A_EXPORTS)
    if(A_NO_ORDINALS)
      nb_limit_exports(${target} ${A_EXPORTS} NO_ORDINALS)
    else()
      nb_limit_exports(${target} ${A_EXPORTS})
    endif()
  endif()
endfunction()

# nb_add_test(<name> sources... [LIBS libs...]): a GoogleTest binary under CTest.
function(nb_add_test name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  add_executable(${name} ${A_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} nbwin nbtestsupport GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE NB_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    NB_PROGRAM_DIR="${NB_PROGRAM_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "NB400_TESTING=1")
endfunction()

# nb_add_subdirectories(): adds every directory below the current one that
# has a CMakeLists.txt, unless a directory above it (below the current one)
# already has one and so owns it. Areas with one directory per library use it.
function(nb_add_subdirectories)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(f ${lists})
    get_filename_component(d ${f} DIRECTORY)
    get_filename_component(parent ${d} DIRECTORY)
    if(parent STREQUAL CMAKE_CURRENT_SOURCE_DIR OR NOT EXISTS ${parent}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()

# The stricter warnings, as errors, for the areas that have been brought up
# to them (add_compile_options(${NB_STRICT_WARNINGS}) in the area's list).
# clang's -Wconversion also checks signedness, which g++'s does not in C++;
# both compilers hold the code to the same rule.
set(NB_STRICT_WARNINGS -Wshadow -Wconversion -Wimplicit-fallthrough
    -Werror=shadow -Werror=conversion -Werror=implicit-fallthrough)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND NB_STRICT_WARNINGS -Wno-sign-conversion)
endif()
