# The README's commands on machines like the users' (tests/fresh/machineRootsTest.sh):
# in Debian 12 and 13 roots that boot Debian's own kernel, with its
# Recommends, the first user (group sudo, NOPASSWD) runs the test command's
# whole set-up and ./tools/run.sh; /boot's bytes and every package installed
# before must be there after. Two roots, each a set-up with its installs, its
# kernels' fetch and a whole build, one after the other: many minutes, and
# downloads on the first run, so it runs only when asked for
# (`tools/test.sh -L machine-roots`), like the install test.
if(VORLAN_TESTS AND NOT VORLAN_SANITIZE)
  add_test(NAME machine_roots COMMAND ${CMAKE_SOURCE_DIR}/tests/fresh/machineRootsTest.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(machine_roots PROPERTIES LABELS machine-roots SKIP_RETURN_CODE 77
    TIMEOUT 5400 RUN_SERIAL TRUE)
endif()
