// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * The layer module: the kernel services the vorlan driver's object calls,
 * over Linux's own. The driver module and a board carrier load after it.
 */
#include <linux/init.h>
#include <linux/module.h>

#include "kal_internal.h"

static int __init kal_init(void)
{
	int err;

	kal_held_init();
	kal_memory_init();
	kal_sync_init();
	err = kal_socket_init();
	if (err)
		goto out_held;
	err = kal_device_init();
	if (err)
		goto out_socket;
	return 0;

out_socket:
	kal_socket_exit();
out_held:
	kal_held_exit();
	return err;
}

static void __exit kal_exit(void)
{
	kal_device_exit();
	kal_socket_exit();
	kal_sync_exit();
	kal_memory_exit();
	kal_held_report("after unload");
	kal_held_exit();
}

module_init(kal_init);
module_exit(kal_exit);

MODULE_LICENSE("Dual MIT/GPL");
MODULE_DESCRIPTION("Kernel layer for the vorlan source-measure boards");
MODULE_VERSION(VORLAN_VERSION);
