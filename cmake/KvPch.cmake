# Precompiled headers. Parsing the standard library (and GoogleTest in the
# tests) took about a third of a typical unit's compile time, again in every
# unit. Libraries without Qt share one set per tree (one flag set per tree);
# the tests share another, built with their flags (tests/CMakeLists.txt).
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them, e.g. to check
# that every file names what it includes.
set(KV_STD_PCH
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <deque> <functional> <limits> <map> <memory> <mutex> <optional> <set> <stdexcept> <string>
  <string_view> <thread> <type_traits> <utility> <vector>)

# Every static library of the given folders that has no headers of its own
# precompiled reuses kv_std_pch, or with OWN precompiles them itself (where
# the folders' options differ, as in the fuzz tree: clang takes a header
# only with the options it was precompiled with).
function(kv_share_std_pch)
  cmake_parse_arguments(ARG "OWN" "" "" ${ARGN})
  if(NOT ARG_OWN AND NOT TARGET kv_std_pch)
    add_library(kv_std_pch OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
    target_precompile_headers(kv_std_pch PRIVATE ${KV_STD_PCH})
  endif()
  foreach(dir ${ARG_UNPARSED_ARGUMENTS})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      get_target_property(own ${target} PRECOMPILE_HEADERS)
      if(NOT type STREQUAL "STATIC_LIBRARY" OR own)
      elseif(ARG_OWN)
        target_precompile_headers(${target} PRIVATE ${KV_STD_PCH})
      else()
        target_precompile_headers(${target} REUSE_FROM kv_std_pch)
      endif()
    endforeach()
  endforeach()
endfunction()
