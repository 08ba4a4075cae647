# Shared build rules: one static library per source folder, one test
# program per test folder, warnings and sanitizers in one place.

# Link-time optimisation, which the release and bench presets ask for: off,
# with a note, where the toolchain cannot do it.
if(CMAKE_INTERPROCEDURAL_OPTIMIZATION)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT _pgn_ipo OUTPUT _pgn_ipo_why LANGUAGES C CXX)
  if(NOT _pgn_ipo)
    message(STATUS "Link-time optimisation is not available: ${_pgn_ipo_why}")
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION OFF)
  endif()
endif()

add_library(pgn_options INTERFACE)
target_include_directories(pgn_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(pgn_options INTERFACE -Wall -Wextra -Wshadow)
if(PGN_WERROR)
  target_compile_options(pgn_options INTERFACE -Werror)
endif()
if(PGN_SANITIZE)
  set(_pgn_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_compile_options(pgn_options INTERFACE ${_pgn_san})
  target_link_options(pgn_options INTERFACE ${_pgn_san})
endif()
if(PGN_BUILD_FUZZ)
  # A sanitizer report ends the run, so the fuzzer keeps the input.
  set(_pgn_fuzz_san -fsanitize=address,undefined -fno-sanitize-recover=all)
  target_compile_options(pgn_options INTERFACE -fsanitize=fuzzer-no-link ${_pgn_fuzz_san} -fno-omit-frame-pointer)
  target_compile_definitions(pgn_options INTERFACE PGN_FUZZING)
  target_link_options(pgn_options INTERFACE ${_pgn_fuzz_san})
endif()

# pgn_library(NAME [DEPS lib...]): every .cpp of the calling folder.
function(pgn_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${_src})
  target_link_libraries(${name} PUBLIC pgn_options ${ARG_DEPS})
endfunction()

# pgn_test(NAME [DEPS lib...]): one GoogleTest program of every .cpp of the
# calling folder, run by CTest from the folder of its fixtures.
function(pgn_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE pgn_options ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  # A modal loop that never ends fails the program instead of holding the run.
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1;UBSAN_OPTIONS=print_stacktrace=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp")
endfunction()

# pgn_resources(TARGET RCFILE (FUNCTION NAME | MODULE) [SEARCH DIR...]
# [DEPENDS FILE...]): compiles a resource script into a table that is linked
# into TARGET. FUNCTION defines `const win::ResourceTable& NAME()` for the
# program; MODULE exports `pgn_module_resources` from a loadable module.
# SEARCH names folders where files the script names are found when they are
# not beside it (pgn_rc -I); DEPENDS names files the build makes first.
function(pgn_resources target rcfile)
  cmake_parse_arguments(ARG "MODULE" "FUNCTION" "SEARCH;DEPENDS" ${ARGN})
  if(ARG_MODULE)
    set(_mode --module)
  elseif(ARG_FUNCTION)
    set(_mode --function ${ARG_FUNCTION})
  else()
    message(FATAL_ERROR "pgn_resources(${target} ${rcfile}): give FUNCTION NAME or MODULE")
  endif()
  get_filename_component(_script ${rcfile} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(_base ${rcfile} NAME_WE)
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${_base}_res.cpp)
  set(_search)
  foreach(_dir IN LISTS ARG_SEARCH)
    list(APPEND _search -I ${_dir})
  endforeach()
  add_custom_command(OUTPUT ${_out}
    COMMAND pgn_rc ${_script} -o ${_out} ${_mode} -d ${_out}.d ${_search}
    DEPENDS pgn_rc ${_script} ${ARG_DEPENDS}
    DEPFILE ${_out}.d
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    COMMENT "Compiling resources ${rcfile}")
  target_sources(${target} PRIVATE ${_out})
endfunction()
