# The kernel entry: tests/kernel/kernelTest.sh builds what the virtual
# machine needs (the modules, the board's host process, the guest image),
# boots it once per board variant and runs every guest program in each
# boot. Labelled kernel: `tools/test.sh -L kernel` runs it alone. Each boot
# is bounded in the host's time, not the wall clock's
# (vm/image/loadBound.sh): a busy host stretches a boot by its load, and a
# hang still ends. The entry's own bound is only a backstop, above CI's
# whole run, so that no load cuts it short.
#
# Three entries, so that CI spreads their boots over its jobs (.ci/run):
# kernel_vm the distribution's own kernel (Debian 12's 6.1, Debian 13's
# 6.12) with its check build and a boot of each variant, kernel_vm_boards
# that kernel's two-board boot, kernel_vm_newer the newer series it ships
# beside it (Debian 12's 6.12; on Debian 13 it skips). All build modules
# in the one tree and boot machines: they hold one lock, one after the
# other (the machines of one entry still boot side by side).
#
# Every test build but the sanitizers' has them, whether or not it makes the
# guest programs (vm/guest/guest.cmake makes them with GCC only): in a build
# configured with another compiler (CXX=clang++ in the environment) each
# fails, saying so (tools/vm.sh --check), where it was missing and a job
# that selects it passed having booted nothing.
if(VORLAN_TESTS AND NOT VORLAN_SANITIZE)
  add_test(NAME kernel_vm COMMAND ${CMAKE_SOURCE_DIR}/tests/kernel/kernelTest.sh ${CMAKE_BINARY_DIR} own)
  add_test(NAME kernel_vm_boards COMMAND ${CMAKE_SOURCE_DIR}/tests/kernel/kernelTest.sh ${CMAKE_BINARY_DIR} boards)
  add_test(NAME kernel_vm_newer COMMAND ${CMAKE_SOURCE_DIR}/tests/kernel/kernelTest.sh ${CMAKE_BINARY_DIR} newer)
  # The longest entry by far: started first (COST, until CTest has its
  # times), so the other entries run beside its boots rather than after
  # them. On 2 cores they stretch its first boot while they run (the add
  # after lark's main job took 165 s beside them, 5 to 7 s alone; the boot
  # 14 min 28 s against 8 to 9 alone), about what they would take on their
  # own after it: run after it, the test command's entries took 49:42
  # rather than 43:13, since much of the later boots is a guest's own
  # waits (docs/figures.md).
  set_tests_properties(kernel_vm PROPERTIES LABELS kernel TIMEOUT 7200 COST 10000 SKIP_RETURN_CODE 77
    RESOURCE_LOCK vorlan_kernel_vm)
  set_tests_properties(kernel_vm_boards kernel_vm_newer PROPERTIES LABELS kernel TIMEOUT 7200 COST 9000
    SKIP_RETURN_CODE 77 RESOURCE_LOCK vorlan_kernel_vm)
endif()
# Debian 13's own kernel from a Debian 12 machine (tests/kernel/otherDebianTest.sh):
# the modules built in a Debian 13 root of the test's own, booted here. A
# root and its installs on the first run, then minutes of builds and two
# boots: it runs only when asked for (`tools/test.sh -L kernel-debian13`),
# like the install test; docs/commands.md gives its time and why CI leaves
# it out. It skips on Debian 13 itself, whose kernel entry boots that kernel.
if(VORLAN_TESTS AND NOT VORLAN_SANITIZE)
  add_test(NAME kernel_debian13 COMMAND ${CMAKE_SOURCE_DIR}/tests/kernel/otherDebianTest.sh ${CMAKE_BINARY_DIR}
    --suite trixie)
  set_tests_properties(kernel_debian13 PROPERTIES LABELS kernel-debian13 TIMEOUT 7200 RUN_SERIAL TRUE
    SKIP_RETURN_CODE 77)
endif()
