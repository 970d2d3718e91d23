/* The partial link of the driver object. The kernel layer reads the PCI
   identity table at the very start of the driver's writable data, so its
   section goes first; everything else is placed as the linker would.
   The compiler records the nops it puts before each function
   (-fpatchable-function-entry) in __patchable_function_entries, which
   names the sections of inline functions the link discards as duplicates;
   no x86 kernel reads it (ftrace finds its sites in __mcount_loc there), so
   it goes. */
SECTIONS
{
  .data 0 : { KEEP(*(.data.pciIdentityTable)) *(.data) }
  /DISCARD/ : { *(__patchable_function_entries) }
}
