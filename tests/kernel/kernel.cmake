# The kernel entry: tests/kernel/kernelTest.sh builds what the virtual
# machine needs (the modules, the board's host process, the guest image),
# boots it once per board variant and runs every guest program in each
# boot. Labelled kernel: `tools/test.sh -L kernel` runs it alone. Beside the
# other entries it only runs slower: its waits are bounded far above what
# an emulated machine on a busy host takes.
if(VORLAN_TESTS AND TARGET vorlan_guest_programs)
  add_test(NAME kernel_vm COMMAND ${CMAKE_SOURCE_DIR}/tests/kernel/kernelTest.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(kernel_vm PROPERTIES LABELS kernel TIMEOUT 3000)
endif()
