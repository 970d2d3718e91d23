# The kernel entry: tests/kernel/kernelTest.sh builds what the virtual
# machine needs (the modules, the board's host process, the guest image),
# boots it once per board variant and runs every guest program in each
# boot. Labelled kernel: `tools/test.sh -L kernel` runs it alone. Each boot
# is bounded in the host's time, not the wall clock's
# (vm/image/loadBound.sh): a busy host stretches a boot by its load, and a
# hang still ends. The entry's own bound is only a backstop, above CI's
# whole run, so that no load cuts it short.
if(VORLAN_TESTS AND TARGET vorlan_guest_programs)
  add_test(NAME kernel_vm COMMAND ${CMAKE_SOURCE_DIR}/tests/kernel/kernelTest.sh ${CMAKE_BINARY_DIR})
  # The cores its machines take (PROCESSORS): CTest runs no other entry on
  # them, and on a machine of fewer cores (2) none beside it at all. A
  # guest waits for each register access by spinning on the board host's
  # answer, and the board's host spins for the next access: when another
  # entry takes one of their cores, each waits out the other's time slice,
  # and a start-up's own time-outs run on the load's time. On 2 cores, with
  # the other entries beside it, lark's first boot took 14 min 28 s (the
  # main job 26 s, the add after it 165 s, the shared handles 174 s);
  # alone, with only the walk's idle-priority processes beside it, 8 to 9
  # minutes (the main job 8 to 11 s, that add 5 to 7 s). The longest entry
  # by far (COST, until CTest has its times): CTest starts it as soon as
  # its cores are free together.
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/tests/kernel/machinesAtOnce.sh --cores
    OUTPUT_VARIABLE vorlan_kernel_cores OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE vorlan_kernel_cores_result)
  if(NOT vorlan_kernel_cores_result EQUAL 0)
    message(FATAL_ERROR "tests/kernel/machinesAtOnce.sh --cores: ${vorlan_kernel_cores}")
  endif()
  set_tests_properties(kernel_vm PROPERTIES LABELS kernel TIMEOUT 7200 COST 10000 SKIP_RETURN_CODE 77
    PROCESSORS ${vorlan_kernel_cores})
endif()
# Debian 13's own kernel from a Debian 12 machine (tests/kernel/otherDebianTest.sh):
# the modules built in a Debian 13 root of the test's own, booted here. A
# root and its installs on the first run, then minutes of builds and two
# boots: it runs only when asked for (`tools/test.sh -L kernel-debian13`),
# like the install test; docs/commands.md gives its time and why CI leaves
# it out. It skips on Debian 13 itself, whose kernel entry boots that kernel.
if(VORLAN_TESTS AND TARGET vorlan_guest_programs)
  add_test(NAME kernel_debian13 COMMAND ${CMAKE_SOURCE_DIR}/tests/kernel/otherDebianTest.sh ${CMAKE_BINARY_DIR}
    --suite trixie)
  set_tests_properties(kernel_debian13 PROPERTIES LABELS kernel-debian13 TIMEOUT 7200 RUN_SERIAL TRUE
    SKIP_RETURN_CODE 77)
endif()
