// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * The kernel's fail-nth for an operation whose allocations a test cannot
 * count from its own thread: the add device runs on the layer's worker, and
 * a driver's load runs behind the module loader's own allocations. A knob
 * in debugfs arms the operation's thread for its next run.
 */
#include <linux/debugfs.h>
#include <linux/kernel.h>
#include <linux/sched.h>

#include "kal_internal.h"

#ifdef CONFIG_FAULT_INJECTION
static int kal_fault_get(void *data, u64 *value)
{
	struct kal_fault_knob *knob = data;

	spin_lock(&knob->lock);
	*value = knob->nth;
	spin_unlock(&knob->lock);
	return 0;
}

static int kal_fault_set(void *data, u64 value)
{
	struct kal_fault_knob *knob = data;

	if (value > UINT_MAX)
		return -EINVAL;
	spin_lock(&knob->lock);
	knob->nth = value;
	knob->armed = value != 0;
	spin_unlock(&knob->lock);
	return 0;
}
DEFINE_DEBUGFS_ATTRIBUTE(kal_fault_fops, kal_fault_get, kal_fault_set,
			 "%llu\n");

void kal_fault_knob_init(struct kal_fault_knob *knob, const char *name)
{
	debugfs_create_file_unsafe(name, 0600, kal_debugfs, knob,
				   &kal_fault_fops);
}

bool kal_fault_arm(struct kal_fault_knob *knob)
{
	bool armed;

	spin_lock(&knob->lock);
	armed = knob->armed;
	knob->armed = false;
	if (armed)
		current->fail_nth = knob->nth;
	spin_unlock(&knob->lock);
	return armed;
}

void kal_fault_disarm(struct kal_fault_knob *knob)
{
	spin_lock(&knob->lock);
	knob->nth = current->fail_nth;
	current->fail_nth = 0;
	spin_unlock(&knob->lock);
}
#else
void kal_fault_knob_init(struct kal_fault_knob *knob, const char *name)
{
}

bool kal_fault_arm(struct kal_fault_knob *knob)
{
	return false;
}

void kal_fault_disarm(struct kal_fault_knob *knob)
{
}
#endif
