# ---- the guest programs: static user programs for the virtual machine
# (vm/image packs them), built with the host's compiler against the
# generated request records, so codes and layouts are written once. Only
# the plain GCC build makes them: a sanitizer runtime does not link
# statically.
if(NOT VORLAN_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(VORLAN_GUEST_DIR ${CMAKE_CURRENT_LIST_DIR})
  set(VORLAN_GUEST_PROGRAMS)
  # The programs' shared code as a library of the given flags (-m32 or none).
  function(vorlan_guest_support library)
    add_library(${library} STATIC
      ${VORLAN_GUEST_DIR}/GuestExchange.cpp ${VORLAN_GUEST_DIR}/GuestSession.cpp ${VORLAN_GUEST_DIR}/GuestKernel.cpp
      ${CMAKE_SOURCE_DIR}/tools/run/Verdict.cpp ${CMAKE_SOURCE_DIR}/tools/run/PropertyText.cpp
      ${VORLAN_GUEST_DIR}/GuestNetlink.cpp
      ${VORLAN_GUEST_DIR}/GuestLoad.cpp ${VORLAN_GUEST_DIR}/FamilySteps.cpp ${VORLAN_GUEST_DIR}/HostControlLine.cpp
      ${VORLAN_GUEST_DIR}/AddOpener.cpp
      ${VORLAN_GUEST_DIR}/EdgeRun.cpp ${VORLAN_GUEST_DIR}/EdgeTools.cpp ${VORLAN_GUEST_DIR}/ChildProcess.cpp
      ${VORLAN_GUEST_DIR}/MembersNode.cpp ${VORLAN_GUEST_DIR}/StartupLine.cpp
      ${VORLAN_GUEST_DIR}/StoppableChild.cpp ${VORLAN_GUEST_DIR}/WorkCount.cpp)
    target_include_directories(${library} PUBLIC ${VORLAN_INCLUDE_DIRS})
    target_compile_options(${library} PUBLIC ${VORLAN_WARNINGS} -pthread ${ARGN})
    target_link_options(${library} PUBLIC ${ARGN})
    add_dependencies(${library} vorlan_regmaps_generated)
  endfunction()
  # Each name:source a static program vorlan_guest_<name> on the library;
  # name:a+b+c one made of those sources (an edges program: its groups).
  function(vorlan_guest_programs library)
    set(made ${VORLAN_GUEST_PROGRAMS})
    foreach(program ${ARGN})
      string(REPLACE ":" ";" parts ${program})
      list(GET parts 0 name)
      list(GET parts 1 sources)
      string(REPLACE "+" ";" sources ${sources})
      list(TRANSFORM sources PREPEND ${VORLAN_GUEST_DIR}/)
      list(TRANSFORM sources APPEND .cpp)
      add_executable(vorlan_guest_${name} ${sources})
      target_link_libraries(vorlan_guest_${name} PRIVATE ${library})
      target_link_options(vorlan_guest_${name} PRIVATE -static -pthread)
      set_target_properties(vorlan_guest_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/vm/guest)
      list(APPEND made vorlan_guest_${name})
    endforeach()
    set(VORLAN_GUEST_PROGRAMS ${made} PARENT_SCOPE)
  endfunction()
  vorlan_guest_support(vorlan_guest_support)
  vorlan_guest_programs(vorlan_guest_support
    mainjob:mainJob families:familyPass shared:sharedHandles removal:removalUnderLoad
    lifecycle:lifeCycleEdges figures:ioctlFigures failnth:failNth
    boards:twoBoards notifiers:notifierPorts
    switches:boardSwitches sessions:manySessions downloads:crossingDownloads)
  # The edges only a real kernel has, a file of cases for each thing they
  # probe (vm/guest/EdgeRun runs the groups a program is made of): edges
  # every group but those of the kernel's log, which wait out its
  # intervals on two boards and run once a kernel, not once a variant;
  # edgescharge what pins charge their user alone, for a boot whose time is
  # counted; edgeslog how much of the log a member's flood may take;
  # edgesrecords a member's reset records beside a board's real fault;
  # edgesrecordslog only its group of the kernel's log (the flood beside the
  # fault, the counts written at the removal and the unload), for a kernel
  # whose boots leave the driver's own stop lines, the same object's on
  # every kernel, to the boot that runs the whole program.
  set(VORLAN_EDGES_LAYOUT edgesMain+callerEdges+chargeEdges)
  vorlan_guest_programs(vorlan_guest_support
    edges:${VORLAN_EDGES_LAYOUT}+processEdges+deviceEdges
    edgescharge:edgesMain+chargeEdges edgeslog:edgesMain+logBoundEdges
    edgesrecords:edgesMain+recordPartEdges+recordFaultEdges+recordEdges+RecordMemory
    edgesrecordslog:edgesMain+recordEdges+RecordMemory)
  # The downloads' judge knows the variant's own ids by the board's PCI
  # identity, as the driver does.
  target_sources(vorlan_guest_downloads PRIVATE ${CMAKE_SOURCE_DIR}/platform/driver/pciIdentity.cpp)
  # A record's package is the driver's own table, as the build generates it.
  foreach(program edgesrecords edgesrecordslog)
    target_sources(vorlan_guest_${program} PRIVATE ${VORLAN_SUBROUTINE_PACKAGE_SOURCE})
    add_dependencies(vorlan_guest_${program} vorlan_subroutine_package_generated)
  endforeach()
  # The request families and the edges again as a 32-bit process sends
  # them: the same records through the kernel's compat ioctl path. Made
  # where the compiler makes 32-bit static programs (g++-multilib).
  # A "no" is asked again at every configure, as CMake searches again for
  # what a find_* did not find: the first configure may come before the
  # package (tools/run.sh installs only the main job's), and a cached "no"
  # would leave the programs out of this build folder for good. A "yes"
  # is kept.
  # edges32: the groups whose records, buffers and addresses the caller
  # lays out itself; the rest is a process's life, the same at either
  # width, which the 64-bit program runs.
  set(VORLAN_GUEST_PROGRAMS_32 families32:familyPass edges32:${VORLAN_EDGES_LAYOUT})
  set(VORLAN_GUEST_UNMADE)
  if(NOT VORLAN_GUEST_32_BIT)
    unset(VORLAN_GUEST_32_BIT CACHE)
  endif()
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -m32)
  set(CMAKE_REQUIRED_LINK_OPTIONS -m32 -static -pthread)
  check_cxx_source_compiles("#include <string>\nint main() { return std::string(\"32\").size() == 2 ? 0 : 1; }"
                            VORLAN_GUEST_32_BIT)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(VORLAN_GUEST_32_BIT)
    vorlan_guest_support(vorlan_guest_support32 -m32)
    vorlan_guest_programs(vorlan_guest_support32 ${VORLAN_GUEST_PROGRAMS_32})
  else()
    foreach(program ${VORLAN_GUEST_PROGRAMS_32})
      string(REGEX REPLACE ":.*" "" name ${program})
      list(APPEND VORLAN_GUEST_UNMADE "${name} g++-multilib")
    endforeach()
    message(STATUS "no 32-bit static programs (g++-multilib): the guest's families32 and edges32 are not made")
  endif()
  add_custom_target(vorlan_guest_programs DEPENDS ${VORLAN_GUEST_PROGRAMS})
endif()
# What this build makes, for tools/vm.sh, which refuses any other program
# before it boots (the guest would answer 127): one program a line, and
# one it cannot make here followed by the package it lacks. A build that
# makes none has no list, but a line of why (unmade.txt), naming the
# compiler it found: a kernel job configured under CXX=clang++ named three
# causes it might have had.
set(VORLAN_GUEST_LIST ${CMAKE_BINARY_DIR}/vm/guest/programs.txt)
set(VORLAN_GUEST_UNMADE_REASON ${CMAKE_BINARY_DIR}/vm/guest/unmade.txt)
set(VORLAN_GUEST_COMPILER "${CMAKE_CXX_COMPILER} (${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION})")
if(TARGET vorlan_guest_programs)
  set(text "# The guest programs this build makes (vm/guest/guest.cmake); after a name, the package it lacks.\n")
  foreach(target ${VORLAN_GUEST_PROGRAMS})
    string(REGEX REPLACE "^vorlan_guest_" "" name ${target})
    string(APPEND text "${name}\n")
  endforeach()
  foreach(line ${VORLAN_GUEST_UNMADE})
    string(APPEND text "${line}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${VORLAN_GUEST_LIST} CONTENT "${text}" @ONLY)
  file(REMOVE ${VORLAN_GUEST_UNMADE_REASON})
else()
  file(REMOVE ${VORLAN_GUEST_LIST})
  if(VORLAN_SANITIZE)
    set(text "it is a sanitizer build, compiled by ${VORLAN_GUEST_COMPILER}, and a sanitizer's runtime does not link statically")
  else()
    set(text "it was configured with the C++ compiler ${VORLAN_GUEST_COMPILER}, and they are built with GCC's g++ alone: configure a build folder of its own with CXX unset or CXX=g++")
  endif()
  file(CONFIGURE OUTPUT ${VORLAN_GUEST_UNMADE_REASON} CONTENT "${text}\n" @ONLY)
endif()
# A configure whose 32-bit probe failed, configured again once the compiler
# makes 32-bit programs, makes them: shown with a compiler wrapper that
# fails -m32 and then does not (configures only; it needs the real
# g++-multilib).
if(VORLAN_TESTS AND TARGET vorlan_guest_programs)
  add_test(NAME configure_again COMMAND ${CMAKE_SOURCE_DIR}/tests/build/configureAgainTest.sh)
  set_tests_properties(configure_again PROPERTIES LABELS tools SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
