# The kernel entry: tests/kernel/kernelTest.sh builds what the virtual
# machine needs (the modules, the board's host process, the guest image),
# boots it once per board variant and runs every guest program in each
# boot. Labelled kernel: `tools/test.sh -L kernel` runs it alone. It runs
# alone too (RUN_SERIAL): the emulated machine wants the cores it gets.
if(VORLAN_TESTS AND TARGET vorlan_guest_programs)
  add_test(NAME kernel_vm COMMAND ${CMAKE_SOURCE_DIR}/tests/kernel/kernelTest.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(kernel_vm PROPERTIES LABELS kernel RUN_SERIAL TRUE TIMEOUT 3000 SKIP_RETURN_CODE 77)
endif()
