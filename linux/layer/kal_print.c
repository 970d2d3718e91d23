// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * The driver's debug output and formatting, and its halt. The driver's own
 * lines are tagged with the driver's name: they are its words, not the
 * layer's.
 *
 * Any member of the instrument's group can make the driver write: a reset
 * whose start-up stops says so, and a session can send one after another.
 * Unbounded, that fills the kernel's ring buffer, pushing out what the log
 * held before (the boot's messages, earlier warnings and oopses) and feeding
 * every line to whatever keeps the log. So the driver's lines share one
 * ratelimit state, as in-tree drivers rate-limit what a user can cause: a
 * burst of them passes, the rest of the interval is dropped and counted, and
 * the kernel's own "callbacks suppressed" line says how many. Only the add's
 * start-up is written whole: the layer runs it, one board at a time, and no
 * user's request reaches it.
 */
#define pr_fmt(fmt) "vorlan_driver: " fmt

#include <linux/bug.h>
#include <linux/export.h>
#include <linux/kernel.h>
#include <linux/limits.h>
#include <linux/printk.h>
#include <linux/ratelimit.h>
#include <linux/sched.h>
#include <linux/string.h>

#include "kal_internal.h"

/* The kernel's defaults for what a user triggers: 10 lines in 5 s. */
static DEFINE_RATELIMIT_STATE(kal_print_ratelimit, DEFAULT_RATELIMIT_INTERVAL,
			      DEFAULT_RATELIMIT_BURST);

/* The add's worker while it runs the driver's add device, else NULL. */
static struct task_struct *kal_print_adder;

void kal_print_add_begins(void)
{
	WRITE_ONCE(kal_print_adder, current);
}

void kal_print_add_ends(void)
{
	WRITE_ONCE(kal_print_adder, NULL);
}

static bool kal_print_allowed(void)
{
	if (in_task() && READ_ONCE(kal_print_adder) == current)
		return true;
	/* Named for the driver, not this function, in the suppressed line. */
	return ___ratelimit(&kal_print_ratelimit, "vorlan_driver");
}

/*
 * Any context. One line per call; a missing newline is added. Rate-limited
 * but in the add (above).
 */
void nKIVKAL100_printToDebugger(const char *text)
{
	size_t length;

	if (!text || !kal_print_allowed())
		return;
	length = strlen(text);
	if (length && text[length - 1] == '\n')
		pr_info("%s", text);
	else
		pr_info("%s\n", text);
}
EXPORT_SYMBOL_GPL(nKIVKAL100_printToDebugger);

/*
 * Any context. Text that does not fit answers -1, not the length needed;
 * the buffer then holds as much as fitted.
 */
int nKIVKAL100_vsnPrintf(char *buffer, u64 size, const char *format,
			 va_list arguments)
{
	int needed;

	if (!buffer || !size)
		return -1;
	/* The kernel's formatter warns about sizes past INT_MAX. */
	size = min_t(u64, size, INT_MAX);
	needed = vsnprintf(buffer, size, format, arguments);
	if (needed < 0 || (u64)needed >= size)
		return -1;
	return needed;
}
EXPORT_SYMBOL_GPL(nKIVKAL100_vsnPrintf);

/* Any context. */
int nKIVKAL100_vsprintf(char *buffer, const char *format, va_list arguments)
{
	return vsprintf(buffer, format, arguments);
}
EXPORT_SYMBOL_GPL(nKIVKAL100_vsprintf);

/*
 * The driver found its own state broken and cannot go on: the message is
 * logged and the calling task stops the way it does on any fatal kernel
 * error, through an oops (the task is killed with whatever it holds; in
 * interrupt context the kernel panics). The driver never returns from here,
 * so neither a warning nor an error code can stand in for it. A halt that a
 * user's request can reach is a driver defect.
 */
void __noreturn nKIVKAL250_halt(const char *component, const char *file,
				u32 line, const char *message)
{
	pr_emerg("halt: [%s|%s|%u] %s\n", component ? component : "",
		 file ? file : "", line, message ? message : "");
	BUG();
}
EXPORT_SYMBOL_GPL(nKIVKAL250_halt);
