# ---- the guest programs: static user programs for the virtual machine
# (vm/image packs them), built with the host's compiler against the
# generated request records, so codes and layouts are written once. Only
# the plain GCC build makes them: a sanitizer runtime does not link
# statically.
if(NOT VORLAN_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(VORLAN_GUEST_DIR ${CMAKE_CURRENT_LIST_DIR})
  add_library(vorlan_guest_support STATIC
    ${VORLAN_GUEST_DIR}/GuestExchange.cpp ${VORLAN_GUEST_DIR}/GuestSession.cpp ${VORLAN_GUEST_DIR}/GuestKernel.cpp
    ${CMAKE_SOURCE_DIR}/tools/run/Verdict.cpp ${CMAKE_SOURCE_DIR}/tools/run/PropertyText.cpp
    ${VORLAN_GUEST_DIR}/GuestNetlink.cpp
    ${VORLAN_GUEST_DIR}/GuestLoad.cpp ${VORLAN_GUEST_DIR}/FamilySteps.cpp ${VORLAN_GUEST_DIR}/HostControlLine.cpp
    ${VORLAN_GUEST_DIR}/AddOpener.cpp)
  target_include_directories(vorlan_guest_support PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(vorlan_guest_support PUBLIC ${VORLAN_WARNINGS} -pthread)
  add_dependencies(vorlan_guest_support vorlan_regmaps_generated)
  set(VORLAN_GUEST_PROGRAMS)
  foreach(program mainjob:mainJob families:familyPass shared:sharedHandles removal:removalUnderLoad
                  lifecycle:lifeCycleEdges figures:ioctlFigures edges:realKernelEdges failnth:failNth
                  boards:twoBoards notifiers:notifierPorts
                  switches:boardSwitches sessions:manySessions)
    string(REPLACE ":" ";" parts ${program})
    list(GET parts 0 name)
    list(GET parts 1 source)
    add_executable(vorlan_guest_${name} ${VORLAN_GUEST_DIR}/${source}.cpp)
    target_link_libraries(vorlan_guest_${name} PRIVATE vorlan_guest_support)
    target_link_options(vorlan_guest_${name} PRIVATE -static -pthread)
    set_target_properties(vorlan_guest_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/vm/guest)
    list(APPEND VORLAN_GUEST_PROGRAMS vorlan_guest_${name})
  endforeach()
  # The request families and the edges again as a 32-bit process sends
  # them: the same records through the kernel's compat ioctl path. Made
  # where the compiler makes 32-bit static programs (g++-multilib).
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -m32)
  set(CMAKE_REQUIRED_LINK_OPTIONS -m32 -static -pthread)
  check_cxx_source_compiles("#include <string>\nint main() { return std::string(\"32\").size() == 2 ? 0 : 1; }"
                            VORLAN_GUEST_32_BIT)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(VORLAN_GUEST_32_BIT)
    get_target_property(VORLAN_GUEST_SUPPORT_SOURCES vorlan_guest_support SOURCES)
    add_library(vorlan_guest_support32 STATIC ${VORLAN_GUEST_SUPPORT_SOURCES})
    target_include_directories(vorlan_guest_support32 PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_compile_options(vorlan_guest_support32 PUBLIC ${VORLAN_WARNINGS} -pthread -m32)
    target_link_options(vorlan_guest_support32 PUBLIC -m32)
    add_dependencies(vorlan_guest_support32 vorlan_regmaps_generated)
    foreach(program families32:familyPass edges32:realKernelEdges)
      string(REPLACE ":" ";" parts ${program})
      list(GET parts 0 name)
      list(GET parts 1 source)
      add_executable(vorlan_guest_${name} ${VORLAN_GUEST_DIR}/${source}.cpp)
      target_link_libraries(vorlan_guest_${name} PRIVATE vorlan_guest_support32)
      target_link_options(vorlan_guest_${name} PRIVATE -static -pthread)
      set_target_properties(vorlan_guest_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/vm/guest)
      list(APPEND VORLAN_GUEST_PROGRAMS vorlan_guest_${name})
    endforeach()
  else()
    message(STATUS "no 32-bit static programs (g++-multilib): the guest's families32 and edges32 are not made")
  endif()
  add_custom_target(vorlan_guest_programs DEPENDS ${VORLAN_GUEST_PROGRAMS})
endif()
