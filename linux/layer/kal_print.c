// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * The driver's debug output and formatting, and its halt. The driver's own
 * lines are tagged with the driver's name: they are its words, not the
 * layer's.
 *
 * Any member of the instrument's group can make the driver write: a reset
 * whose start-up stops says so, and a session can send one after another.
 * Unbounded, that fills the kernel's ring buffer, pushing out what the log
 * held before and feeding every line to whatever keeps the log. The driver
 * bounds each such line where it makes it, per line and per board, with the
 * kernel's defaults for what a user triggers (10 lines in 5 s), and says
 * how many it dropped, for which board, before the next one or as the
 * board goes (the driver's tLineBound); what a caller's own record causes
 * has bounds of its own, apart from the board's. The lines it must always
 * write (an engine that did not stop and the memory kept with it, that
 * memory's release as the device goes, the add's start-up, asserts and
 * halts) are not bounded at all.
 *
 * So this layer writes every line it is given, with no budget of its own: a
 * budget shared by all lines would let one member's flood of one line take
 * every other line's place, on every board, which is what the per-line
 * bounds are there to prevent. Nor is there a backstop above them: what they
 * let through is already bounded (boards x lines x 10 in 5 s), and the
 * lines outside them are the very ones no backstop may drop.
 */
#define pr_fmt(fmt) "vorlan_driver: " fmt

#include <linux/bug.h>
#include <linux/export.h>
#include <linux/kernel.h>
#include <linux/limits.h>
#include <linux/printk.h>
#include <linux/string.h>

#include "kal_internal.h"

/* Any context. One line per call; a missing newline is added. */
void nKIVKAL100_printToDebugger(const char *text)
{
	size_t length;

	if (!text)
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
