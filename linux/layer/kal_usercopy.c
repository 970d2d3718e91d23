// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * Copies between an ioctl's user buffers and the driver's memory. Process
 * context of the calling task only: a copy may fault pages in and sleep.
 * Memory the task cannot reach (a null, unmapped, kernel or non-canonical
 * address, a page it may not read or write) answers the layer's code for
 * user memory it cannot describe, which the ioctl returns as -EFAULT; a size
 * past INT_MAX the invalid-argument code.
 *
 * A word (the answer's count, a record of 4 or 8 bytes) moves as the
 * kernel's own scalars do, by get_user() and put_user(), one access each.
 * A copy of a size the compiler cannot see runs the hardened usercopy
 * check of the kernel object and two calls more; the word functions take
 * no kernel object of a caller's size to check, as a C driver's copy of a
 * constant size has none at run time.
 */
#include <linux/export.h>
#include <linux/limits.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "kal_internal.h"

#define KAL_USER_FAULT	(-51353)

static void __user *kal_user(const void *address)
{
	return (void __user *)(uintptr_t)address;
}

static int kal_user_range_code(const void *user, u64 size)
{
	/* The kernel's copy routines warn about sizes past INT_MAX. */
	if (size > INT_MAX)
		return KAL_CORE_ERR_INVALID;
	return user ? 0 : KAL_USER_FAULT;
}

int nKIVKAL100_replicateInboundIOControlBuffer(void *kernelDestination,
					       const void *userSource,
					       u64 size)
{
	int code;

	if (!size)
		return 0;
	code = kal_user_range_code(userSource, size);
	if (code) {
		/*
		 * A null source leaves zeros, as a fault part-way does: what
		 * a failed copy leaves never depends on how it failed.
		 */
		if (code == KAL_USER_FAULT)
			memset(kernelDestination, 0, size);
		return code;
	}
	/* Zeroes on a fault, as copy_from_user() leaves what it missed. */
	if (copy_from_user(kernelDestination, kal_user(userSource), size))
		return KAL_USER_FAULT;
	return 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL100_replicateInboundIOControlBuffer);

int nKIVKAL100_replicateOutboundIOControlBuffer(void *userDestination,
						const void *kernelSource,
						u64 size)
{
	int code;

	if (!size)
		return 0;
	code = kal_user_range_code(userDestination, size);
	if (code)
		return code;
	if (copy_to_user(kal_user(userDestination), kernelSource, size))
		return KAL_USER_FAULT;
	return 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL100_replicateOutboundIOControlBuffer);

/* Null as the byte copies take it, whatever a task may map at 0. */
int nKIVKAL100_replicateInboundIOControlWord32(u32 *kernelDestination,
					       const void *userSource)
{
	const u32 __user *source = kal_user(userSource);

	*kernelDestination = 0;
	if (!source || get_user(*kernelDestination, source))
		return KAL_USER_FAULT;
	return 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL100_replicateInboundIOControlWord32);

int nKIVKAL100_replicateInboundIOControlWord64(u64 *kernelDestination,
					       const void *userSource)
{
	const u64 __user *source = kal_user(userSource);

	*kernelDestination = 0;
	if (!source || get_user(*kernelDestination, source))
		return KAL_USER_FAULT;
	return 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL100_replicateInboundIOControlWord64);

int nKIVKAL100_replicateOutboundIOControlWord32(void *userDestination,
						u32 value)
{
	u32 __user *destination = kal_user(userDestination);

	if (!destination || put_user(value, destination))
		return KAL_USER_FAULT;
	return 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL100_replicateOutboundIOControlWord32);

int nKIVKAL100_replicateOutboundIOControlWord64(void *userDestination,
						u64 value)
{
	u64 __user *destination = kal_user(userDestination);

	if (!destination || put_user(value, destination))
		return KAL_USER_FAULT;
	return 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL100_replicateOutboundIOControlWord64);
