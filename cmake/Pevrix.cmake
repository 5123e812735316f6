# Shared build rules: warnings, one static library per source folder, test executables.

# -Werror is decided once, at the first configure (CI=true), and kept in the cache so a later
# automatic re-configure without CI in the environment does not drop it.
if("$ENV{CI}" STREQUAL "true")
  set(PEVRIX_WERROR_DEFAULT ON)
else()
  set(PEVRIX_WERROR_DEFAULT OFF)
endif()
option(PEVRIX_WERROR "Treat warnings as errors" ${PEVRIX_WERROR_DEFAULT})

function(pevrix_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(PEVRIX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The layers, lowest first. A library may depend only on layers before its own (an upward need is
# met by a callback); scripts/check-layers holds every #include to what its library declares.
set(PEVRIX_LAYERS platform store service capture viewkit assistant overlay settings_window onboarding shell)
set(PEVRIX_LIBRARIES "" CACHE INTERNAL "")

# pevrix_library(<folder> [DEPENDS <layer>...] [LINK <PUBLIC|PRIVATE libs>...])
# DEPENDS names the layers the library's own files include; each must sit below <folder>.
function(pevrix_library folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LINK" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "pevrix_library(${folder}): unknown arguments ${ARG_UNPARSED_ARGUMENTS} (DEPENDS <layer>... LINK ...)")
  endif()
  list(FIND PEVRIX_LAYERS ${folder} own)
  if(own LESS 0)
    message(FATAL_ERROR "pevrix_library(${folder}): not a layer of PEVRIX_LAYERS")
  endif()
  foreach(dep ${ARG_DEPENDS})
    list(FIND PEVRIX_LAYERS ${dep} index)
    if(index LESS 0 OR index GREATER_EQUAL own)
      message(FATAL_ERROR "pevrix_library(${folder}): may not depend on ${dep}, which is not a layer below it")
    endif()
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    return()
  endif()
  set(target pevrix_${folder})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${target} PUBLIC PEVRIX_VERSION="${PEVRIX_VERSION}"
                                              PEVRIX_BUILD="${PEVRIX_BUILD}")
  foreach(dep ${ARG_DEPENDS})
    if(TARGET pevrix_${dep})
      target_link_libraries(${target} PUBLIC pevrix_${dep})
    endif()
  endforeach()
  if(ARG_LINK)
    target_link_libraries(${target} ${ARG_LINK})
  endif()
  pevrix_warnings(${target})
  set(PEVRIX_LIBRARIES ${PEVRIX_LIBRARIES} ${target} CACHE INTERNAL "")
endfunction()

# One test executable per folder of tests/, in three kinds by file name:
#   *X11Test.cpp   run on the test environment's X server (xcb platform);
#   *LiveTest.cpp  use the test environment's sound server, D-Bus or keyring (offscreen platform);
#   anything else  offscreen, self-contained.
# X11 and live tests share the desktop services, so ctest never runs two of them at once
# (scripts/run-test-programs keeps the same rule for whole programs); they are one chain through
# the run, so they start before the others (a higher COST), which fill the cores beside them.
# pevrix_tests(<folder> [[LINK] <libs>...] [LABELS <labels>...] [ALONE]): the programs link
# pevrix_<folder>, the test support and libs; their tests carry the labels (ctest -L / -LE). ALONE
# tests each drive the whole program: they hold the desktop, start first and get longer.
function(pevrix_tests folder)
  cmake_parse_arguments(ARG "ALONE" "" "LINK;LABELS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(x11 ${all})
  list(FILTER x11 INCLUDE REGEX "X11Test\\.cpp$")
  set(live ${all})
  list(FILTER live INCLUDE REGEX "LiveTest\\.cpp$")
  set(offscreen ${all})
  list(FILTER offscreen EXCLUDE REGEX "(X11|Live)Test\\.cpp$")
  set(libs ${ARG_LINK} ${ARG_UNPARSED_ARGUMENTS})
  if(TARGET pevrix_${folder})
    list(APPEND libs pevrix_${folder})
  endif()
  foreach(kind offscreen x11 live)
    set(files ${${kind}})
    if(NOT files)
      continue()
    endif()
    if(kind STREQUAL "offscreen")
      set(target ${folder}_tests)
    else()
      set(target ${folder}_${kind}_tests)
    endif()
    add_executable(${target} ${files} ${headers})
    target_link_libraries(${target} PRIVATE pevrix_test_support ${libs})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    pevrix_warnings(${target})
    set(props TIMEOUT 300 ENVIRONMENT "PEVRIX_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output")
    if(ARG_LABELS)
      list(APPEND props LABELS "${ARG_LABELS}")
    endif()
    if(kind STREQUAL "x11")
      set(marker ${CMAKE_CURRENT_BINARY_DIR}/${target}_x11.cpp)
      file(WRITE ${marker} "extern \"C\" bool pevrixTestNeedsX11() { return true; }\n")
      target_sources(${target} PRIVATE ${marker})
    endif()
    if(NOT kind STREQUAL "offscreen")
      list(APPEND props RESOURCE_LOCK desktop COST 100)
    endif()
    if(ARG_ALONE)
      # Each of them takes minutes on a small busy machine.
      list(APPEND props COST 1000 TIMEOUT 600)
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  endforeach()
endfunction()
