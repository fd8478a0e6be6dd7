# Each program builds the shared libraries with its own driver profile.
set(TIDE_PROFILES bench diag prod)

# tide_profile_definition(<profile> <out-var>): the compile definition that selects a profile.
function(tide_profile_definition profile out)
  string(TOUPPER "${profile}" up)
  set(${out} "TIDE_PROFILE_${up}=1" PARENT_SCOPE)
endfunction()

# tide_add_profile_library(<base> SOURCES ... [INCLUDE_DIRS ...] [LINK <base-of-other-profiled-lib> ...])
# Builds <base>_bench, <base>_diag and <base>_prod from one source list.
function(tide_add_profile_library base)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDE_DIRS;LINK;LINK_PLAIN" ${ARGN})
  foreach(profile IN LISTS TIDE_PROFILES)
    set(target ${base}_${profile})
    add_library(${target} STATIC ${ARG_SOURCES})
    tide_profile_definition(${profile} def)
    target_compile_definitions(${target} PUBLIC ${def})
    target_include_directories(${target} PUBLIC ${ARG_INCLUDE_DIRS})
    foreach(dep IN LISTS ARG_LINK)
      target_link_libraries(${target} PUBLIC ${dep}_${profile})
    endforeach()
    target_link_libraries(${target} PUBLIC ${ARG_LINK_PLAIN})
  endforeach()
endfunction()
