// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * Copies between an ioctl's user buffers and the driver's memory. Process
 * context of the calling task only: a copy may fault pages in and sleep.
 * Memory the task cannot reach, or a null address with a size, answers the
 * layer's invalid-argument code.
 */
#include <linux/export.h>
#include <linux/limits.h>
#include <linux/uaccess.h>

#include "kal_internal.h"

static void __user *kal_user(const void *address)
{
	return (void __user *)(uintptr_t)address;
}

static int kal_user_range_code(const void *user, u64 size)
{
	/* The kernel's copy routines warn about sizes past INT_MAX. */
	if (!user || size > INT_MAX)
		return KAL_CORE_ERR_INVALID;
	return 0;
}

int nKIVKAL100_replicateInboundIOControlBuffer(void *kernelDestination,
					       const void *userSource,
					       u64 size)
{
	int code;

	if (!size)
		return 0;
	code = kal_user_range_code(userSource, size);
	if (code)
		return code;
	if (copy_from_user(kernelDestination, kal_user(userSource), size))
		return KAL_CORE_ERR_INVALID;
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
		return KAL_CORE_ERR_INVALID;
	return 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL100_replicateOutboundIOControlBuffer);
