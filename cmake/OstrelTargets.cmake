# Shared build settings and the per-folder library rule.

function(ostrel_setup_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(OSTREL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE OSTREL_VERSION="${PROJECT_VERSION}")
endfunction()

# Builds the folder's component library ostrel_<name> from every .cpp in it, except
# window units (uXxx.cpp), which go to the window-layer library, and main.cpp.
#
#   ostrel_folder_library(<name> <links>... [CORE <files>...] [CORE_LINKS <links>...]
#                         [APART <files>...])
#
# Files named after CORE (names within the folder) form the folder's engine, the library
# ostrel_<name>_core, which links only CORE_LINKS: never Qt Widgets, so that a header of
# the windows included there fails the build, and its tests run without a GUI. The folder's
# library links its core. Files named after APART belong to neither: the folder builds them
# into a target of its own (a module the program loads at run time).
function(ostrel_folder_library name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "CORE;CORE_LINKS;APART")
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(_core "")
  foreach(f IN LISTS ARG_CORE)
    set(_path ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    if(NOT EXISTS ${_path})
      message(FATAL_ERROR "ostrel_folder_library(${name}): no core file ${f}")
    endif()
    list(APPEND _core ${_path})
  endforeach()
  set(_apart "")
  foreach(f IN LISTS ARG_APART)
    list(APPEND _apart ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  set(_component "")
  set(_windows "")
  foreach(f IN LISTS _all)
    get_filename_component(_base ${f} NAME)
    if(f IN_LIST _core OR f IN_LIST _apart)
      continue()
    elseif(_base MATCHES "^u[A-Z]")
      list(APPEND _windows ${f})
    elseif(NOT _base STREQUAL "main.cpp")
      list(APPEND _component ${f})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY OSTREL_WINDOW_SOURCES ${_windows})
  set(_links ${ARG_UNPARSED_ARGUMENTS})
  if(_core)
    add_library(ostrel_${name}_core STATIC ${_core} ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
    ostrel_setup_target(ostrel_${name}_core)
    target_link_libraries(ostrel_${name}_core PUBLIC ${ARG_CORE_LINKS})
    list(PREPEND _links ostrel_${name}_core)
  endif()
  add_library(ostrel_${name} STATIC ${_component} ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  ostrel_setup_target(ostrel_${name})
  target_link_libraries(ostrel_${name} PUBLIC ${_links})
endfunction()
