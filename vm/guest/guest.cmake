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
  add_custom_target(vorlan_guest_programs DEPENDS ${VORLAN_GUEST_PROGRAMS})
endif()
