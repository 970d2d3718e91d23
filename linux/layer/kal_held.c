// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * What the driver holds of the layer, counted as it is taken and given back:
 * one line at unload names everything still held (the tests look for it),
 * and debugfs vorlan_kal/held shows every count at any time.
 */
#define pr_fmt(fmt) KBUILD_MODNAME ": " fmt

#include <linux/debugfs.h>
#include <linux/kernel.h>
#include <linux/printk.h>
#include <linux/seq_file.h>
#include <linux/string.h>

#include "kal_internal.h"

atomic_long_t kal_core_held[KAL_HELD_CORE_COUNT];

static const char *const kal_core_held_names[KAL_HELD_CORE_COUNT] = {
	[KAL_HELD_BLOCKS] = "blocks",
	[KAL_HELD_BYTES] = "bytes",
	[KAL_HELD_MUTEXES] = "mutexes",
	[KAL_HELD_SPINLOCKS] = "spinlocks",
	[KAL_HELD_DPCS] = "deferred calls",
	[KAL_HELD_THREADS] = "threads",
	[KAL_HELD_SOCKET_BUFFERS] = "socket buffers",
	[KAL_HELD_SOCKET_PORTS] = "socket ports",
};

struct dentry *kal_debugfs;

static int kal_held_show(struct seq_file *file, void *unused)
{
	int i;

	for (i = 0; i < KAL_HELD_CORE_COUNT; i++)
		seq_printf(file, "%s: %ld\n", kal_core_held_names[i],
			   atomic_long_read(&kal_core_held[i]));
	for (i = 0; i < KAL_HELD_DEVICE_COUNT; i++)
		seq_printf(file, "%s: %ld\n", kal_device_held_names[i],
			   atomic_long_read(&kal_device_held[i]));
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(kal_held);

/* Appends "<n> <what>" to @line when @n is not zero. */
static void kal_held_note(char *line, size_t size, long n, const char *what)
{
	size_t used = strlen(line);

	if (!n || used >= size)
		return;
	scnprintf(line + used, size - used, "%s%ld %s", used ? ", " : "", n,
		  what);
}

/* Process context: one line, "held <when>: ..." or "nothing held". */
void kal_held_report(const char *when)
{
	char line[256] = "";
	int i;

	for (i = 0; i < KAL_HELD_CORE_COUNT; i++)
		kal_held_note(line, sizeof(line),
			      atomic_long_read(&kal_core_held[i]),
			      kal_core_held_names[i]);
	for (i = 0; i < KAL_HELD_DEVICE_COUNT; i++)
		kal_held_note(line, sizeof(line),
			      atomic_long_read(&kal_device_held[i]),
			      kal_device_held_names[i]);
	if (line[0])
		pr_info("held %s: %s\n", when, line);
	else
		pr_info("nothing held\n");
}

void kal_held_init(void)
{
	/* debugfs failures are never fatal: the counts still reach the log. */
	kal_debugfs = debugfs_create_dir(KBUILD_MODNAME, NULL);
	debugfs_create_file("held", 0444, kal_debugfs, NULL, &kal_held_fops);
}

void kal_held_exit(void)
{
	debugfs_remove_recursive(kal_debugfs);
	kal_debugfs = NULL;
}
