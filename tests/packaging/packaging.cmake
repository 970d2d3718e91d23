# The package and its installation, labelled packaging: the nodes the udev
# rule and the initramfs's mdev.conf make (over a made-up sysfs); the
# package builds and lintian passes; DKMS builds and installs it for
# the distribution's own kernel in trees of the test's own and modinfo agrees with the
# identity list; the virtual machine loads that build through modprobe and
# runs the main job on the nodes the rule names (labelled kernel too: it
# boots the machine). The later steps use the earlier ones' output (CTest
# fixtures), so any one of them runs alone too. Beside them, the files the
# install test commits as its later commit, listed in a small repository of
# the test's own. The sanitizer builds leave them out: they ship nothing.
# Where the system cannot build the shipped object (VORLAN_NEEDS_SHIPPED_OBJECT),
# the entries that need it skip, saying why.
if(VORLAN_TESTS AND NOT VORLAN_SANITIZE AND (TARGET vorlan_driver_object OR VORLAN_NEEDS_SHIPPED_OBJECT))
  set(VORLAN_PACKAGING_TESTS ${CMAKE_SOURCE_DIR}/tests/packaging)
  # Each with a temporary folder of its own, which it must leave empty
  # (lintian, for one, leaves files in any it is given).
  set(VORLAN_PACKAGING_TMP ${CMAKE_SOURCE_DIR}/tests/tools/leavesNothing.sh ${CMAKE_BINARY_DIR}/Testing/tmp)
  add_test(NAME packaging_device_nodes COMMAND ${VORLAN_PACKAGING_TMP}/packaging_device_nodes
    ${VORLAN_PACKAGING_TESTS}/deviceNodesTest.sh ${CMAKE_BINARY_DIR})
  add_test(NAME packaging_tree_files COMMAND ${VORLAN_PACKAGING_TMP}/packaging_tree_files
    ${VORLAN_PACKAGING_TESTS}/treeFilesTest.sh)
  add_test(NAME packaging_deb COMMAND ${VORLAN_NEEDS_SHIPPED_OBJECT} ${VORLAN_PACKAGING_TMP}/packaging_deb
    ${VORLAN_PACKAGING_TESTS}/debTest.sh ${CMAKE_BINARY_DIR})
  # What a build leaves in its output folder: its own earlier packages go,
  # nothing else.
  add_test(NAME packaging_deb_output COMMAND ${VORLAN_NEEDS_SHIPPED_OBJECT} ${VORLAN_PACKAGING_TMP}/packaging_deb_output
    ${VORLAN_PACKAGING_TESTS}/debOutputTest.sh ${CMAKE_BINARY_DIR})
  add_test(NAME packaging_dkms COMMAND ${VORLAN_NEEDS_SHIPPED_OBJECT} ${VORLAN_PACKAGING_TMP}/packaging_dkms
    ${VORLAN_PACKAGING_TESTS}/dkmsTest.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(packaging_device_nodes packaging_tree_files packaging_deb packaging_deb_output packaging_dkms PROPERTIES
    LABELS packaging SKIP_RETURN_CODE 77 TIMEOUT 900)
  # The version rows build packages from many clones and exports of a
  # made-up history: 5 to 10 minutes alone, past 15 beside a fresh
  # machine's other builds. The time-out only stops a hang.
  set_tests_properties(packaging_deb PROPERTIES FIXTURES_SETUP vorlan_package TIMEOUT 2700)
  set_tests_properties(packaging_dkms PROPERTIES FIXTURES_REQUIRED vorlan_package FIXTURES_SETUP vorlan_dkms_build)
  # The package installed as users install it, in a Debian root of its own
  # (tests/packaging/installTest.sh): minutes, a download on its first run,
  # so it runs only when asked for (`tools/test.sh -L packaging-install`),
  # like the debug kernel's entries. VORLAN_INSTALL_SECOND_KERNEL=unbuildable
  # expects the 6.12 kernel refused with a warning instead of built.
  set(VORLAN_INSTALL_SECOND_KERNEL built CACHE STRING
    "What the install test expects of the second kernel (6.12): built or unbuildable")
  add_test(NAME packaging_install COMMAND ${VORLAN_NEEDS_SHIPPED_OBJECT} ${VORLAN_PACKAGING_TESTS}/installTest.sh ${CMAKE_BINARY_DIR}
    --second-kernel ${VORLAN_INSTALL_SECOND_KERNEL})
  set_tests_properties(packaging_install PROPERTIES LABELS packaging-install SKIP_RETURN_CODE 77
    TIMEOUT 3600 RUN_SERIAL TRUE)
  # One boot; alone, like the kernel entry: the emulated machine wants the
  # cores it gets. The boot's own bound is in the host's time (tools/vm.sh):
  # this one is a backstop that a busy host does not reach first.
  if(TARGET vorlan_guest_programs)
    add_test(NAME packaging_vm_modprobe COMMAND ${VORLAN_NEEDS_SHIPPED_OBJECT} ${VORLAN_PACKAGING_TESTS}/vmModprobeTest.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(packaging_vm_modprobe PROPERTIES LABELS "packaging;kernel" RUN_SERIAL TRUE TIMEOUT 3600
      FIXTURES_REQUIRED vorlan_dkms_build SKIP_RETURN_CODE 77)
  endif()
endif()
