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
# The compiles that make or use a precompiled header (the GCC test builds'
# test framework header) are taken too, with the sloppiness ccache asks for
# them; what that sloppiness would let through is put back into the key by
# vorlan_precompile_header below. The header's date and time macros are
# the one thing left out: its object keeps those of the compile that made
# it, and the test framework's header reads none of them.
# The compiler is known by what its driver says it would run (its version,
# its target and the compiler proper's command line, which a wrapper's
# added flags reach), not by its file's time: a wrapper script kept byte
# for byte and time for time, in front of another compiler or flags, is
# another compiler.
# The variables set here, not a user's ccache.conf, decide all of it.
option(VORLAN_CCACHE "Compile through ccache when it is installed" ON)
if(VORLAN_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(VORLAN_CCACHE_PROGRAM ccache)
  if(VORLAN_CCACHE_PROGRAM)
    # ccache reads a "$" in its settings as a variable's start: a tree whose
    # path holds one is compiled with no base folder, each clone's compiles
    # its own in the cache.
    find_program(VORLAN_ENV_PROGRAM env REQUIRED)
    set(vorlan_ccache_base CCACHE_BASEDIR=${CMAKE_SOURCE_DIR})
    if(CMAKE_SOURCE_DIR MATCHES "[$]")
      set(vorlan_ccache_base)
    endif()
    foreach(lang C CXX)
      set(vorlan_ccache_check "%compiler% -### -E -x c++ /dev/null")
      if(lang STREQUAL "C")
        set(vorlan_ccache_check "%compiler% -### -E -x c /dev/null")
      endif()
      # Clang's driver names the folder it runs in unless told another,
      # which would make each build folder's key its own.
      if(CMAKE_${lang}_COMPILER_ID MATCHES "Clang")
        string(APPEND vorlan_ccache_check " -ffile-compilation-dir=.")
      endif()
      # env(1) rather than `cmake -E env`: CMake takes a tenth of a second
      # to start, once a compile, where a warm build's cache hit takes
      # three.
      # A precompiled header's object: ccache hashes a sum of it in place
      # of its 75 MB (tools/cmake/compileLauncher.sh); a compile that uses
      # none is unchanged by it.
      set(CMAKE_${lang}_COMPILER_LAUNCHER ${VORLAN_ENV_PROGRAM} ${vorlan_ccache_base}
          CCACHE_NOHASHDIR=1 CCACHE_NODIRECT=1 CCACHE_NODEPEND=1 CCACHE_SLOPPINESS=pch_defines,time_macros
          "CCACHE_COMPILERCHECK=${vorlan_ccache_check}" CCACHE_PCH_EXTSUM=1
          /bin/bash ${CMAKE_CURRENT_LIST_DIR}/compileLauncher.sh ${VORLAN_CCACHE_PROGRAM})
    endforeach()
    # The launcher says which object each compile makes: CMake's own line
    # for it would start CMake once a compile.
    set_property(GLOBAL PROPERTY RULE_MESSAGES OFF)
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
#
# Through ccache, GCC's header object comes from the cache when the
# preprocessor's output of the header is the same, and a file that uses it
# when its own output and the header object's bytes are (-fpch-preprocess
# names the object in that output, and ccache then reads it). That output
# holds no #define: a macro of the header given another value would be
# served the old object, and every file after it the old value (-dD keeps
# every #define and #undef in the preprocessor's output, and changes
# nothing the compiler makes). A header object made afresh differs from
# the last byte for byte (GCC writes out its memory), so the files that
# use it are hits only where it came from the cache as well. ccache reads
# the object's sum, written beside it by the launcher, rather than the
# object (tools/cmake/compileLauncher.sh).
function(vorlan_precompile_header target header)
  if(NOT (VORLAN_CCACHE_LAUNCHED AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_precompile_headers(${target} PRIVATE ${header})
    if(VORLAN_CCACHE_LAUNCHED AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -fpch-preprocess -dD)
    endif()
  endif()
endfunction()
