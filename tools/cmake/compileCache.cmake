# The compile cache, the include folders' order and the precompiled header,
# as every build of the tree sets them; tests/tools/compileCacheTest.py
# builds a small project with this very file to show that a cache hit is
# always the object a clean build makes.
#
# A compile cache keyed by content (ccache, where installed: the test
# command installs it): the test, sanitizer and thread-sanitizer builds of a
# fresh clone compile what an earlier clone or run compiled already. Paths
# under the tree are made relative for its key, so another clone's folder
# does not make every compile a miss.
#
# Its key is the preprocessor's output (direct_mode off), not the list of
# files an earlier compile read: a header added where the compiler would
# now find it first (a tree header named like a generated one, which the
# tree's folder, searched first, shadows; any header named like one from a
# folder searched later) changes that output, where the earlier compile's
# list never names it. A direct-mode miss runs the preprocessor anyway, so
# an empty cache costs no more; a hit costs one preprocessor run.
# No sloppiness: ccache then takes no compile that uses a precompiled
# header, since it cannot see what the header's macros became, nor one that
# reads the compile's date or time; those compile afresh every time. The
# variables set here, not a user's ccache.conf, decide all of it.
option(VORLAN_CCACHE "Compile through ccache when it is installed" ON)
if(VORLAN_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(VORLAN_CCACHE_PROGRAM ccache)
  if(VORLAN_CCACHE_PROGRAM)
    # ccache reads a "$" in its settings as a variable's start: a tree whose
    # path holds one is compiled with no base folder, each clone's compiles
    # its own in the cache.
    set(vorlan_ccache_base CCACHE_BASEDIR=${CMAKE_SOURCE_DIR})
    if(CMAKE_SOURCE_DIR MATCHES "[$]")
      set(vorlan_ccache_base)
    endif()
    foreach(lang C CXX)
      set(CMAKE_${lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${vorlan_ccache_base}
          CCACHE_NOHASHDIR=1 CCACHE_NODIRECT=1 CCACHE_NODEPEND=1 CCACHE_SLOPPINESS= ${VORLAN_CCACHE_PROGRAM})
    endforeach()
    set(VORLAN_CCACHE_LAUNCHED ON)
  endif()
endif()

# Where every target of the tree looks for headers, in this order: the
# tree, then what the build generates.
set(VORLAN_INCLUDE_DIRS ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)

# A header parsed once a build rather than once a file. Not with clang
# through ccache: clang is handed the header's object by its absolute path
# behind -Xclang, which ccache keeps as it is, so each clone would compile
# every file again.
function(vorlan_precompile_header target header)
  if(NOT (VORLAN_CCACHE_LAUNCHED AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_precompile_headers(${target} PRIVATE ${header})
  endif()
endfunction()
