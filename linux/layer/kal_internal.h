/* SPDX-License-Identifier: GPL-2.0 OR MIT */
/* What the layer's files share among themselves; not exported. */
#ifndef VORLAN_KAL_INTERNAL_H
#define VORLAN_KAL_INTERNAL_H

#include <linux/types.h>

/* The PCI, device-interface and registration half of the layer. */
int kal_device_init(void);
void kal_device_exit(void);

/*
 * ---- The core half: memory, locks, events, deferred calls, threads, time,
 * printing, user copies, the kernel socket and the held counts
 * (kal_main.c, kal_memory.c, kal_sync.c, kal_event.c, kal_dpc.c,
 * kal_thread.c, kal_time.c, kal_print.c, kal_usercopy.c, kal_socket.c,
 * kal_held.c).
 *
 * None of the core half's locks is held while it calls into the driver, and
 * none nests in another: each is a leaf.
 */
#include <linux/atomic.h>
#include <linux/compiler.h>
#include <linux/hardirq.h>
#include <linux/irqflags.h>
#include <linux/preempt.h>
#include <linux/stdarg.h>

/* The layer's codes the core half answers with (the driver's table). */
#define KAL_CORE_ERR_INVALID	(-51009)
#define KAL_CORE_ERR_FAILURE	(-51202)
/* An interruptible wait that a signal ended. */
#define KAL_WAIT_INTERRUPTED	(-51108)

/* What the core half counts as held by the driver. */
enum kal_core_held {
	KAL_HELD_BLOCKS,
	KAL_HELD_BYTES,
	KAL_HELD_MUTEXES,
	KAL_HELD_SPINLOCKS,
	KAL_HELD_DPCS,
	KAL_HELD_THREADS,
	KAL_HELD_SOCKET_BUFFERS,
	KAL_HELD_CORE_COUNT
};

extern atomic_long_t kal_core_held[KAL_HELD_CORE_COUNT];

static inline void kal_core_held_add(enum kal_core_held what, long n)
{
	atomic_long_add(n, &kal_core_held[what]);
}

/*
 * Whether the caller may sleep. The driver calls some of the layer from its
 * interrupt routine, its deferred calls and under its spinlocks, and the
 * layer's spinlocks always disable interrupts or bottom halves, both of
 * which show in the preempt count or the interrupt flag on any kernel: so
 * this is exact for the driver's own contexts even without a preempt count.
 */
static inline bool kal_may_sleep(void)
{
	return !irqs_disabled() && !preempt_count();
}

/* kal_held.c: the counts, their debugfs file and the report at unload. */
void kal_held_init(void);
void kal_held_exit(void);
void kal_held_report(const char *when);

/* kal_memory.c, kal_sync.c: work deferred from atomic context, finished. */
void kal_memory_exit(void);
void kal_sync_exit(void);

/* kal_socket.c: the netlink kernel socket. */
int kal_socket_init(void);
void kal_socket_exit(void);

/* The storage of a single-use event inside a driver record. */
#define KAL_SINGLE_USE_EVENT_SIZE 128

struct kal_single_use_event {
	u8 opaque[KAL_SINGLE_USE_EVENT_SIZE];
} __aligned(16);

struct kal_timeout_callback {
	void (*function)(void *context);
	void *context;
};

/* The driver's calls the core half answers (their contract: nKIVKAL.h). */
void *nKIVKAL100_malloc(u64 size);
void nKIVKAL100_free(void *block);
void *nKIVKAL180_memCpy(void *destination, const void *source, u64 size);
void *nKIVKAL180_memMove(void *destination, const void *source, u64 size);
void *nKIVKAL240_memSet(void *destination, int value, u64 size);
u64 nKIVKAL100_getPageSize(void);

void *nKIVKAL100_createSpinLock(void);
void nKIVKAL100_destroySpinLock(void *spinLock);
u64 nKIVKAL110_acquireSpinLockInterrupt(void *spinLock) __acquires(spinLock);
void nKIVKAL110_releaseSpinLockInterrupt(void *spinLock, u64 savedState)
	__releases(spinLock);
void nKIVKAL100_acquireSpinLockDPC(void *spinLock) __acquires(spinLock);
void nKIVKAL100_releaseSpinLockDPC(void *spinLock) __releases(spinLock);
void *nKIVKAL150_createMutex(void);
void nKIVKAL150_destroyMutex(void *mutex);
int nKIVKAL150_acquireMutex(void *mutex);
void nKIVKAL150_releaseMutex(void *mutex);
void *nKIVKAL100_getThreadHandle(void);
u32 nKIVKAL100_getThreadID(void);

void nKIVKAL100_initializeSingleUseEvent(struct kal_single_use_event *event);
void nKIVKAL100_releaseSingleUseEvent(struct kal_single_use_event *event);
void nKIVKAL100_waitForSingleUseEvent(struct kal_single_use_event *event);
int nKIVKAL100_waitForSingleUseEventInterruptible(struct kal_single_use_event *event);
int nKIVKAL100_waitForSingleUseEventTimeout(struct kal_single_use_event *event,
					    u32 timeout,
					    const struct kal_timeout_callback *expiry);
int nKIVKAL100_waitForSingleUseEventTimeoutInterruptible(struct kal_single_use_event *event,
							 u32 timeout,
							 const struct kal_timeout_callback *expiry);

void *nKIVKAL100_createDPC(void (*routine)(void *argument));
void nKIVKAL100_destroyDPC(void *dpc);
void nKIVKAL100_scheduleDPC(void *dpc, void *argument);

void *nKIVKAL250_createNamedThread(const char *name,
				   void (*entry)(void *context), void *context);
void nKIVKAL200_joinThread(void *thread);

u32 nKIVKAL100_getTimerInterval(void);
u64 nKIVKAL110_getTimerCount(void);
u64 nKIVKAL1_getMonotonicCounter(void);
void nKIVKAL100_getTimeOfDay(u32 *seconds, u32 *microseconds);
void nKIVKAL250_sleepTimeout(int microseconds);

void nKIVKAL100_printToDebugger(const char *text);
__printf(3, 0) int nKIVKAL100_vsnPrintf(char *buffer, u64 size,
					const char *format, va_list arguments);
__printf(2, 0) int nKIVKAL100_vsprintf(char *buffer, const char *format,
				       va_list arguments);
void __noreturn nKIVKAL250_halt(const char *component, const char *file,
				u32 line, const char *message);

int nKIVKAL100_replicateInboundIOControlBuffer(void *kernelDestination,
					       const void *userSource,
					       u64 size);
int nKIVKAL100_replicateOutboundIOControlBuffer(void *userDestination,
						const void *kernelSource,
						u64 size);

void *nKIVKAL250_createKernelSocketBuffer(u32 size);
int nKIVKAL250_kernelSocketSend(void *buffer, u32 port, u32 type,
				const void *message, u32 size);
void nKIVKAL250_releaseKernelSocketBuffer(void *buffer);

#endif
