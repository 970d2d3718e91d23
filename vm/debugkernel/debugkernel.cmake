# The driver under the kernel's own checkers (tools/debugkernel.sh).
#
# The entry labelled kernel-debug builds the debug kernel (kept in
# <build>/debug-kernel) and runs the guest programs in it on both board
# variants; a second runs the two-board program on one. Neither is part of
# the default run: tools/test.sh leaves the label out unless asked for it
# (`tools/test.sh -L kernel-debug`); the kernel's first build alone takes
# longer than CI's budget.
#
# The instrumented flavours of the driver object: the shipped object's
# sources and flags plus a debug kernel's instrumentation as that kernel's
# build gives it to its own code (tools/debugkernel.sh reads it from the
# build's .cmd files into <build>/debug-kernel/kasan.flags, the address
# sanitizer, and <build>/debug-kernel-kcsan/kcsan.flags, the data-race
# detector, one flag a line; it configures the build again when a file
# first appears or changes). Built only on demand, never shipped, and not
# annotated by objtool: a debug kernel enforces indirect-branch tracking and
# annotates the module's link itself. Each is checked as it is built
# (tools/checkDriverObject.sh --flavour): what its runtime needs may stay
# undefined, and its globals are registered with the runtime by the
# compiler's constructors (.init_array), which the shipped object's check
# forbids; nothing else.
if(VORLAN_TESTS AND TARGET vorlan_guest_programs)
  add_test(NAME kernel_debug_vm COMMAND ${CMAKE_SOURCE_DIR}/tools/debugkernel.sh --run)
  set_tests_properties(kernel_debug_vm PROPERTIES LABELS kernel-debug TIMEOUT 18000
    ENVIRONMENT VORLAN_BUILD_DIR=${CMAKE_BINARY_DIR} RUN_SERIAL TRUE)
  # Two boards on one machine, one variant: what the adds' queue does.
  add_test(NAME kernel_debug_boards COMMAND ${CMAKE_SOURCE_DIR}/tools/debugkernel.sh --run --variant lark --boards 2 boards)
  set_tests_properties(kernel_debug_boards PROPERTIES LABELS kernel-debug TIMEOUT 3600
    ENVIRONMENT VORLAN_BUILD_DIR=${CMAKE_BINARY_DIR} RUN_SERIAL TRUE)
endif()

# vorlan_driver_object_<flavour> builds <build>/vorlan_driver_<flavour>.o
# from the flags in FLAGS_FILE and checks it as CHECK_FLAVOUR.
# The flags are the kernel's compiler's (GCC's), so a build configured with
# another compiler has no instrumented flavours.
function(vorlan_instrumented_driver_object flavour flags_file check_flavour)
  if(NOT TARGET vorlan_driver_object OR NOT VORLAN_KERNEL_COMPILER_HERE OR NOT EXISTS ${flags_file})
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${flags_file})
  file(STRINGS ${flags_file} flags)
  vorlan_driver_library(vorlan_driver_${flavour}_objects ${VORLAN_KERNEL_MODEL_FLAGS} ${flags})
  set_target_properties(vorlan_driver_${flavour}_objects PROPERTIES EXCLUDE_FROM_ALL TRUE)
  set(object ${CMAKE_BINARY_DIR}/vorlan_driver_${flavour}.o)
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${VORLAN_PARTIAL_LINKER} -r --force-group-allocation -T ${CMAKE_SOURCE_DIR}/tools/driverObject.ld
            -o ${object}.linked $<TARGET_OBJECTS:vorlan_driver_${flavour}_objects>
    COMMAND ${VORLAN_OBJCOPY} --keep-global-symbols=${VORLAN_DRIVER_EXPORTS} ${object}.linked ${object}.checking
    COMMAND ${CMAKE_SOURCE_DIR}/tools/checkDriverObject.sh --flavour ${check_flavour} ${object}.checking
            ${VORLAN_DRIVER_EXPORTS} ${object}.checking ${VORLAN_OBJTOOL} ${VORLAN_OBJTOOL_ARGS}
    COMMAND ${CMAKE_COMMAND} -E rename ${object}.checking ${object}
    DEPENDS vorlan_driver_${flavour}_objects $<TARGET_OBJECTS:vorlan_driver_${flavour}_objects>
            ${VORLAN_DRIVER_EXPORTS} ${CMAKE_SOURCE_DIR}/tools/driverObject.ld
            ${CMAKE_SOURCE_DIR}/tools/checkDriverObject.sh ${CMAKE_SOURCE_DIR}/linux/driver/Kbuild
    COMMAND_EXPAND_LISTS
    VERBATIM
    COMMENT "Partially linking and checking the driver object instrumented for the debug kernel (${flavour})")
  add_custom_target(vorlan_driver_object_${flavour} DEPENDS ${object})
  add_dependencies(vorlan_driver_object_${flavour} vorlan_topographies_checked)
endfunction()
vorlan_instrumented_driver_object(kasan ${CMAKE_BINARY_DIR}/debug-kernel/kasan.flags sanitize)
vorlan_instrumented_driver_object(kcsan ${CMAKE_BINARY_DIR}/debug-kernel-kcsan/kcsan.flags kcsan)
