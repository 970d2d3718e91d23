// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * Named kernel threads. Join waits for the entry to return, then for the
 * thread to leave the module's code (kthread_stop on a thread whose function
 * has returned only reaps it; the task reference keeps it valid till then).
 * The entry always runs: join never stops a thread before its start.
 *
 * A thread is the driver's, made for the device, whoever's request builds
 * it: kthread_create() gives up at once when its caller has a fatal signal
 * pending (a reset sent by a process being killed would then stop below its
 * level), so the creation runs in a worker, which takes no signals, and the
 * caller waits for it uninterruptibly (kthreadd's work: bounded).
 */
#include <linux/completion.h>
#include <linux/err.h>
#include <linux/export.h>
#include <linux/kthread.h>
#include <linux/sched.h>
#include <linux/sched/task.h>
#include <linux/slab.h>
#include <linux/workqueue.h>

#include "kal_internal.h"

struct kal_thread {
	struct task_struct *task;
	void (*entry)(void *context);
	void *context;
	struct completion returned;
};

struct kal_thread_birth {
	struct work_struct work;
	struct kal_thread *thread;
	const char *name;
	struct task_struct *task;
};

static int kal_thread_main(void *data)
{
	struct kal_thread *thread = data;

	thread->entry(thread->context);
	complete(&thread->returned);
	return 0;
}

/* In a worker: the creation waits for kthreadd with no signal to stop it. */
static void kal_thread_bear(struct work_struct *work)
{
	struct kal_thread_birth *birth =
		container_of(work, struct kal_thread_birth, work);

	birth->task = kthread_create(kal_thread_main, birth->thread, "%s",
				     birth->name);
}

/* Process context. The name is cut to the kernel's 15 characters. */
void *nKIVKAL250_createNamedThread(const char *name,
				   void (*entry)(void *context), void *context)
{
	struct kal_thread_birth birth;
	struct kal_thread *thread;
	struct task_struct *task;

	if (!entry)
		return NULL;
	thread = kzalloc(sizeof(*thread), kal_gfp());
	if (!thread)
		return NULL;
	thread->entry = entry;
	thread->context = context;
	init_completion(&thread->returned);
	birth.thread = thread;
	birth.name = name ? name : "";
	INIT_WORK_ONSTACK(&birth.work, kal_thread_bear);
	queue_work(system_unbound_wq, &birth.work);
	flush_work(&birth.work);
	destroy_work_on_stack(&birth.work);
	task = birth.task;
	if (IS_ERR(task)) {
		kfree(thread);
		return NULL;
	}
	get_task_struct(task);
	thread->task = task;
	kal_core_held_add(KAL_HELD_THREADS, 1);
	wake_up_process(task);
	return thread;
}
EXPORT_SYMBOL_GPL(nKIVKAL250_createNamedThread);

/* Process context, never the thread itself. */
void nKIVKAL200_joinThread(void *handle)
{
	struct kal_thread *thread = handle;

	if (!thread)
		return;
	wait_for_completion(&thread->returned);
	kthread_stop(thread->task);
	put_task_struct(thread->task);
	kfree(thread);
	kal_core_held_add(KAL_HELD_THREADS, -1);
}
EXPORT_SYMBOL_GPL(nKIVKAL200_joinThread);
