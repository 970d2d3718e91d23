# The driver under the kernel's own checkers (tools/debugkernel.sh).
#
# The entry labelled kernel-debug builds the debug kernel (kept in
# <build>/debug-kernel) and runs the guest programs in it on both board
# variants. It is not part of the default run: tools/test.sh leaves the
# label out unless asked for it (`tools/test.sh -L kernel-debug`); the
# kernel's first build alone takes longer than CI's budget.
#
# The instrumented flavour of the driver object: the shipped object's
# sources and flags plus the kernel address sanitizer's flags as the debug
# kernel's build gives them to its own code (tools/debugkernel.sh reads them
# from that build's .cmd files into <build>/debug-kernel/kasan.flags, one a
# line; it configures the build again when the file first appears). Built
# only on demand, never shipped: its globals are registered with
# the sanitizer by constructors (.init_array), which the kernel runs for a
# module but the shipped object's check forbids.
if(VORLAN_TESTS AND TARGET vorlan_guest_programs)
  add_test(NAME kernel_debug_vm COMMAND ${CMAKE_SOURCE_DIR}/tools/debugkernel.sh --run)
  set_tests_properties(kernel_debug_vm PROPERTIES LABELS kernel-debug TIMEOUT 10800
    ENVIRONMENT VORLAN_BUILD_DIR=${CMAKE_BINARY_DIR} RUN_SERIAL TRUE)
endif()

set(VORLAN_KASAN_FLAGS_FILE ${CMAKE_BINARY_DIR}/debug-kernel/kasan.flags)
if(TARGET vorlan_driver_object AND EXISTS ${VORLAN_KASAN_FLAGS_FILE})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VORLAN_KASAN_FLAGS_FILE})
  file(STRINGS ${VORLAN_KASAN_FLAGS_FILE} VORLAN_KASAN_FLAGS)
  vorlan_driver_library(vorlan_driver_kasan_objects ${VORLAN_KERNEL_MODEL_FLAGS} ${VORLAN_KASAN_FLAGS})
  set_target_properties(vorlan_driver_kasan_objects PROPERTIES EXCLUDE_FROM_ALL TRUE)
  set(VORLAN_DRIVER_KASAN_OBJECT ${CMAKE_BINARY_DIR}/vorlan_driver_kasan.o)
  add_custom_command(
    OUTPUT ${VORLAN_DRIVER_KASAN_OBJECT}
    COMMAND ${VORLAN_PARTIAL_LINKER} -r --force-group-allocation -T ${CMAKE_SOURCE_DIR}/tools/driverObject.ld
            -o ${VORLAN_DRIVER_KASAN_OBJECT}.linked $<TARGET_OBJECTS:vorlan_driver_kasan_objects>
    COMMAND ${VORLAN_OBJCOPY} --keep-global-symbols=${VORLAN_DRIVER_EXPORTS}
            ${VORLAN_DRIVER_KASAN_OBJECT}.linked ${VORLAN_DRIVER_KASAN_OBJECT}
    DEPENDS vorlan_driver_kasan_objects $<TARGET_OBJECTS:vorlan_driver_kasan_objects> ${VORLAN_DRIVER_EXPORTS}
            ${CMAKE_SOURCE_DIR}/tools/driverObject.ld
    COMMAND_EXPAND_LISTS
    COMMENT "Partially linking the driver object instrumented for the debug kernel")
  add_custom_target(vorlan_driver_object_kasan DEPENDS ${VORLAN_DRIVER_KASAN_OBJECT})
  add_dependencies(vorlan_driver_object_kasan vorlan_topographies_checked)
endif()
