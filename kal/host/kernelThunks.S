/* The branch thunks a kernel provides to code compiled with its mitigations.
   The driver is compiled that way in the host build too, so that the tests
   run the code that ships: every indirect call or jump of the driver goes
   through __x86_indirect_thunk_<register> and every return through
   __x86_return_thunk. A kernel fills these with retpolines and untrained
   returns, or patches the call sites back to plain branches when the CPU
   needs neither; user space has nothing to protect, so each is the plain
   branch itself. The int3 after each branch is the kernel's own
   straight-line-speculation stop. */

	.text

.macro indirect_thunk reg
	.globl __x86_indirect_thunk_\reg
	.type __x86_indirect_thunk_\reg, @function
	.p2align 4
__x86_indirect_thunk_\reg:
	jmp *%\reg
	int3
	.size __x86_indirect_thunk_\reg, . - __x86_indirect_thunk_\reg
.endm

/* Every general register but the stack pointer, as the kernel exports them. */
	indirect_thunk rax
	indirect_thunk rbx
	indirect_thunk rcx
	indirect_thunk rdx
	indirect_thunk rsi
	indirect_thunk rdi
	indirect_thunk rbp
	indirect_thunk r8
	indirect_thunk r9
	indirect_thunk r10
	indirect_thunk r11
	indirect_thunk r12
	indirect_thunk r13
	indirect_thunk r14
	indirect_thunk r15

	.globl __x86_return_thunk
	.type __x86_return_thunk, @function
	.p2align 4
__x86_return_thunk:
	ret
	int3
	.size __x86_return_thunk, . - __x86_return_thunk

/* No executable stack for the host programs that link this. */
	.section .note.GNU-stack, "", @progbits
