# nerb_objects(<target> [EXCLUDE <regex>]): compiles every source below the current folder, with the precompiled header.
function(nerb_objects target)
  cmake_parse_arguments(arg "" EXCLUDE "" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS *.cpp)
  if(arg_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX ${arg_EXCLUDE})
  endif()
  add_library(${target} OBJECT ${sources})
  target_link_libraries(${target} PRIVATE nerb_base)
  target_precompile_headers(${target} REUSE_FROM nerb_precompiled)
endfunction()

# nerb_module_folder(): makes the current folder a part of the module.
function(nerb_module_folder)
  cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME folder)
  nerb_objects(sm_${folder})
  target_sources(nerbsm PRIVATE $<TARGET_OBJECTS:sm_${folder}>)
endfunction()
