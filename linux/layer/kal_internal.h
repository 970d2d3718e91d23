/* SPDX-License-Identifier: GPL-2.0 OR MIT */
/* What the layer's files share among themselves; not exported. */
#ifndef VORLAN_KAL_INTERNAL_H
#define VORLAN_KAL_INTERNAL_H

#include <linux/types.h>

#include "kal_compat.h"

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
#include <linux/gfp.h>
#include <linux/hardirq.h>
#include <linux/irqflags.h>
#include <linux/preempt.h>
#include <linux/sched.h>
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
	KAL_HELD_SOCKET_PORTS,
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

/*
 * Allocation flags for what the driver asks of the layer (its blocks, locks,
 * deferred calls, threads, DMA memory, socket buffers) and for what the
 * layer makes on a file's behalf (its open, its maps): made in a user's task
 * (an open, a request), it is charged to that task's memory cgroup, as the
 * kernel charges what it makes on a user's behalf; made by the driver's own
 * threads, work items, interrupts and deferred calls, to no one. The layer's
 * records of a board (its interfaces, properties, interrupt reservations,
 * register maps) belong to the board, whoever's probe or load made them, and
 * take GFP_KERNEL: charged to a loader, they would hold its cgroup until the
 * board goes.
 */
static inline gfp_t kal_gfp(void)
{
	gfp_t gfp = kal_may_sleep() ? GFP_KERNEL : GFP_ATOMIC;

	if (in_task() && !(current->flags & PF_KTHREAD))
		gfp |= __GFP_ACCOUNT;
	return gfp;
}

/*
 * kal_held.c: the counts, their debugfs file and the report at unload; the
 * layer's debugfs folder (NULL or an error where debugfs is not there, which
 * debugfs's own calls take).
 */
extern struct dentry *kal_debugfs;
void kal_held_init(void);
void kal_held_exit(void);
void kal_held_report(const char *when);

/*
 * kal_fault.c: a debugfs knob (CONFIG_FAULT_INJECTION only) that arms the
 * kernel's fail-nth of one operation's thread: written n, the operation's
 * next run (kal_fault_arm before it, kal_fault_disarm after it when that
 * said armed) runs with its thread's fail-nth at n; read back after it,
 * what it left of n (0 once the fault fired). Each knob's lock is a leaf
 * spinlock of its own class (KAL_FAULT_KNOB).
 */
struct kal_fault_knob {
	spinlock_t lock;
	u64 nth;
	bool armed;
};

#define KAL_FAULT_KNOB(name) \
	struct kal_fault_knob name = { .lock = __SPIN_LOCK_UNLOCKED(name.lock) }
void kal_fault_knob_init(struct kal_fault_knob *knob, const char *name);
bool kal_fault_arm(struct kal_fault_knob *knob);
void kal_fault_disarm(struct kal_fault_knob *knob);

/*
 * kal_sync.c: takes @lock however long its holder keeps it, waiting
 * killably in a user's task (see the function).
 */
void kal_lock_patiently(struct mutex *lock);

/* kal_memory.c, kal_sync.c: work deferred from atomic context, finished. */
void kal_memory_exit(void);
/* kal_memory.c: its debugfs knob (after kal_held_init). */
void kal_memory_init(void);
void kal_sync_exit(void);
/* kal_sync.c: the lock classes' debugfs file (after kal_held_init). */
void kal_sync_init(void);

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
int nKIVKAL100_replicateInboundIOControlWord32(u32 *kernelDestination,
					       const void *userSource);
int nKIVKAL100_replicateInboundIOControlWord64(u64 *kernelDestination,
					       const void *userSource);
int nKIVKAL100_replicateOutboundIOControlWord32(void *userDestination,
						u32 value);
int nKIVKAL100_replicateOutboundIOControlWord64(void *userDestination,
						u64 value);

int nKIVKAL250_openKernelSocketPort(u32 port, void **handle);
void nKIVKAL250_closeKernelSocketPort(void *handle);
void *nKIVKAL250_createKernelSocketBuffer(u32 size);
int nKIVKAL250_kernelSocketSend(void *buffer, void *port, u32 type,
				const void *message, u32 size);
void nKIVKAL250_releaseKernelSocketBuffer(void *buffer);

/*
 * ---- The device half: registration, PCI, registers, interrupts, DMA, user
 * maps, device interfaces and properties (kal_device.c and its neighbours).
 *
 * Lock order, outermost first: kal_boards_lock (mutex: registration, offers
 * of a board, removals; the driver's remove runs under it), board->lock
 * (mutex: a board's interfaces and properties), an interface's files_lock
 * (mutex), then the leaves: kal_irq_lock and kal_areas_lock (mutexes),
 * kal_boards_list_lock and kal_map_lock (spinlocks), and a board's sgl_lock
 * (spinlock, any context; the carrier's own lock nests in it). The vboard guard
 * (kal_vboard_srcu) is a read side taken in any context around one call of
 * the carrier's ops, never around any lock of these.
 *
 * The driver's add device runs on the layer's add queue holding none of
 * these (kal_add.c). It never takes kal_boards_lock, so a removal may wait
 * for an add to end while it holds kal_boards_lock. An open that comes
 * during the add waits for its end holding none of them (kal_chardev.c).
 * The fault knobs' locks (kal_fault.c) are leaf spinlocks;
 * kal_iface_name_lock (mutex, kal_chardev.c) is a leaf but for the driver
 * core's locks it holds across a device's add.
 */
#include <linux/atomic.h>
#include <linux/build_bug.h>
#include <linux/cdev.h>
#include <linux/completion.h>
#include <linux/device.h>
#include <linux/jump_label.h>
#include <linux/kref.h>
#include <linux/list.h>
#include <linux/mutex.h>
#include <linux/pci.h>
#include <linux/spinlock.h>
#include <linux/srcu.h>
#include <linux/workqueue.h>

#include "vorlan_kal_vboard.h"

/* The layer's codes the device half answers with (the driver's table). */
#define KAL_OK			0
#define KAL_ERR_NO_MEMORY	(-51352)
#define KAL_ERR_USER_MEMORY	(-51353)
#define KAL_ERR_INVALID		(-51009)
#define KAL_ERR_NOT_SUPPORTED	(-51256)
#define KAL_ERR_FAILURE		(-51202)
#define KAL_ERR_NOT_AVAILABLE	(-51300)

/* One resource of the record add device receives. */
struct kal_pci_resource {
	u64 start;
	u64 length;
	u32 flags;
	u8 layer_owned[4];
};

#define KAL_RESOURCE_IO		BIT(0)
#define KAL_RESOURCE_MEMORY	BIT(1)
#define KAL_RESOURCES		6

/* The layer's record of one PCI function (192 bytes, pinned in kal_device.c). */
struct kal_pci_record {
	u64 function_handle;
	u8 layer_owned0[8];
	u16 bus;
	u16 device;
	u16 function;
	u16 vendor_id;
	u16 device_id;
	u16 subsystem_vendor_id;
	u16 subsystem_id;
	u16 revision;
	u32 has_line_interrupt;
	u32 interrupt;
	u8 layer_owned1[8];
	struct kal_pci_resource resources[KAL_RESOURCES];
};

/* The driver record: the layer allocates KAL_DRIVER_RECORD_SIZE bytes. */
#define KAL_DRIVER_RECORD_SIZE	192

struct kal_driver_record {
	u8 layer_owned0[24];
	const char *name;
	u8 layer_owned1[8];
	int (*open)(void *unused, void **context);
	void (*close)(void *session);
	int (*read)(void *session, void *buffer, u64 count, u64 unused,
		    u64 *transferred);
	int (*write)(void *session, void *buffer, u64 count, u64 unused,
		     u64 *transferred);
	int (*io_control)(void *session, u32 code, u64 argument);
	void (*unload)(void *argument);
	int (*add_device)(void *pci_record, void *unused, u64 *context);
	void (*remove)(void *device);
	int (*map_memory)(void *session, u16 word, void *map, int *made,
			  void **map_object);
	void (*unmap_memory)(void *map_object);
	void (*delete_device)(void *device);
	u8 layer_owned2[KAL_DRIVER_RECORD_SIZE - 128];
};

/* The registered record, or NULL; set and cleared under kal_boards_lock. */
extern struct kal_driver_record *kal_record;
extern struct mutex kal_boards_lock;
extern struct class *kal_class;

/* What the device half counts as held by the driver. */
enum kal_device_held {
	KAL_HELD_PAGE_LISTS,
	KAL_HELD_PINNED_PAGES,
	KAL_HELD_KERNEL_VIEWS,
	KAL_HELD_SGLS,
	KAL_HELD_MAPPINGS,
	KAL_HELD_USER_MAPS,
	KAL_HELD_IRQS,
	KAL_HELD_INTERFACES,
	KAL_HELD_PROPERTIES,
	KAL_HELD_BOARDS,
	KAL_HELD_DEVICE_COUNT
};

extern atomic_long_t kal_device_held[KAL_HELD_DEVICE_COUNT];
extern const char *const kal_device_held_names[KAL_HELD_DEVICE_COUNT];

static inline void kal_held_add(enum kal_device_held what, long n)
{
	atomic_long_add(n, &kal_device_held[what]);
}

/* How far a board's add device got (board<N>/state). */
enum kal_add_state {
	KAL_ADD_ADDING,
	KAL_ADD_ADDED,
	KAL_ADD_FAILED,
};

/* One board the driver was offered: a PCI function or a carried board. */
struct kal_board {
	struct kal_pci_record record;	/* first: function_handle points here */
	struct kref ref;		/* presence + open files; last runs delete */
	struct list_head node;		/* kal_boards, under kal_boards_lock */
	struct pci_dev *pdev;		/* a real function, or NULL */
	struct vorlan_kal_vboard *vb;	/* a carried board, or NULL */
	/* A carried board's carrier, counted; vb may go before the board. */
	struct pci_dev *carrier;
	/* The carried board while its ops may be called (kal_vboard_srcu). */
	struct vorlan_kal_vboard __rcu *live_vb;
	struct device *dev;		/* class device board<N> */
	struct kobject *properties;	/* board<N>/properties */
	int id;
	u64 context;			/* the driver's device word */
	bool added;			/* add device succeeded: delete is owed */
	bool removed;			/* remove ran (or is running) */
	/* The add device, on the layer's add queue (kal_add.c). */
	struct work_struct add_work;
	struct completion add_done;	/* complete unless an add is pending */
	enum kal_add_state add_state;
	/* The add's property registration to refuse (debugfs, kal_add.c). */
	u32 refuse_property;
	u64 dma_mask;
	bool enabled;			/* the function is enabled, regions ours */
	bool msi;
	struct mutex lock;		/* ifaces, props */
	struct list_head ifaces;
	struct list_head props;
	/* A carried board's BARs: kernel areas over one scratch page. */
	void *area[PCI_STD_NUM_BARS];
	struct page *scratch;
	bool keyed;			/* holds a count of kal_vboard_key */
	u64 fake_start[PCI_STD_NUM_BARS];
	/*
	 * The SGLs mapped for the board (kal_dma.c), and whether its removal
	 * unmapped them: the driver's own unmap after that is a no-op.
	 */
	spinlock_t sgl_lock;
	struct list_head sgls;
	bool dma_revoked;
};

static inline struct kal_board *kal_board_of_function(void *function)
{
	return function;
}

static inline struct kal_board *kal_board_of_record(void *record)
{
	return container_of((struct kal_pci_record *)record, struct kal_board,
			    record);
}

/* The device the board's DMA is mapped for. */
static inline struct device *kal_board_dma_dev(struct kal_board *board)
{
	return board->vb ? &board->carrier->dev : &board->pdev->dev;
}

/* kal_device.c */
extern struct srcu_struct kal_vboard_srcu;
extern struct list_head kal_boards;
extern spinlock_t kal_boards_list_lock;
extern struct module *kal_driver_owner;
struct kal_board *kal_board_new(void);
void kal_board_cut_off(struct kal_board *board);
void kal_board_put(struct kal_board *board);
int kal_chrdev_init(void);
void kal_chrdev_exit(void);

/* kal_registration.c */
void kal_registration_init(void);
void kal_registration_exit(void);

/*
 * kal_add.c: the driver's add device after the probe. context, added and
 * add_state are the add's until add_done completes; kal_add_stop waits for
 * that.
 */
extern const struct attribute_group *kal_board_groups[];
int kal_add_init(void);
void kal_add_exit(void);
void kal_add_board_init(struct kal_board *board);
void kal_add_queue(struct kal_board *board);
void kal_add_stop(struct kal_board *board);

/* kal_pci.c */
int kal_pci_fill_record(struct kal_board *board);
void kal_pci_release(struct kal_board *board);
void kal_pci_stop_dma(struct kal_board *board);

/* kal_mmio.c */
DECLARE_STATIC_KEY_FALSE(kal_vboard_key);
int kal_mmio_vboard_areas(struct kal_board *board);
void kal_mmio_vboard_release(struct kal_board *board);
bool kal_mmio_is_fake(u64 physical);

/* kal_dma.c: page @index of a page list, or NULL. */
struct page *kal_page_list_page(void *pageList, u64 index);
void kal_dma_revoke_board(struct kal_board *board);

/* kal_irq.c */
void kal_irq_release_board(struct kal_board *board);

/* kal_chardev.c */
struct kal_iface;
void kal_iface_revoke_board(struct kal_board *board);
/* A negative errno for a layer code the driver answered. */
int kal_errno(int code);

/* The interface's properties/ folder (made on first use) and its board. */
struct kobject *kal_iface_properties(struct kal_iface *iface,
				     struct kal_board **board);

/* kal_property.c */
void kal_property_release_board(struct kal_board *board);
void kal_property_release_dir(struct kal_board *board, struct kobject *dir);

/* kal_usermap.c: the driver's mapMemory for a session's mmap. */
int kal_usermap_mmap(void *session, struct vm_area_struct *vma);

/* kal_mmio.c: the mapping of a present board's memory BAR, see there. */
void __iomem *kal_board_bar(u64 physical, u64 length, bool *fake);

/* The driver's calls this half answers (their contract: nKIVKAL.h). */
typedef int (*kal_bridge_callback)(void *context, const void *bridge_record);
struct kal_interrupt_callback {
	int (*function)(void *context);
	void *context;
};

int nKIVKAL200_registerDriver(void *driverRecord);
int nKIVKAL200_unregisterDriver(void *argument);
void *nKIVKAL240_registerDeviceInterface(void *driverHandle, void *layerDevice,
					 const char *name, u32 index,
					 void *interfaceObject);
void nKIVKAL200_unregisterDeviceInterface(void *interfaceHandle);
int nKIVKAL240_notifyUserspaceAddEvent(void *interfaceHandle);
void *nKIVKAL200_registerProperty(int scope, void *owner, const char *name,
				  const void *value, int size);
void nKIVKAL200_unregisterProperty(void *propertyHandle);

int nKIVKAL1_getDeviceNUMANode(void *pciRecord);
int nKIVKAL230_pciRequestMSI(void *pciRecord, u32 vectors);
int nKIVKAL100_pciConfigRead8(void *pciFunction, u32 offset, u8 *value);
int nKIVKAL100_pciConfigRead16(void *pciFunction, u32 offset, u16 *value);
int nKIVKAL100_pciConfigWrite16(void *pciFunction, u32 offset, u16 value);
int nKIVKAL220_pciSetDMAMask(void *pciFunction, u64 mask);
int nKIVKAL240_getPCIDomain(void *pciFunction);
int nKIVKAL100_enumeratePCIBuses(kal_bridge_callback callback, void *context,
				 u32 flags);
int nKIVKAL1400_reserveInterrupt(u32 interrupt,
				 struct kal_interrupt_callback *callback,
				 const char *component, u32 flags);
void nKIVKAL100_relinquishInterrupt(u32 interrupt,
				    struct kal_interrupt_callback *callback);
void *nKIVKAL230_mapPhysicalToKernel(u64 physical, u64 length, u32 cacheMode);
void nKIVKAL230_unmapPhysicalFromKernel(void *address, u32 flag);

u64 nKIVKAL220_tUserMemMap_getSize(void *userMemMap);
void *nKIVKAL220_tUserMemMap_getVirtualAddress(void *userMemMap);
u32 nKIVKAL220_tUserMemMap_getAccessMode(void *userMemMap);
int nKIVKAL220_tUserMemMap_mapPageList(void *userMemMap, void *pageList,
				       u64 firstPage, u64 pageCount);
int nKIVKAL2280_tUserMemMap_mapPhysicalAddress(void *userMemMap, u64 offset,
					       u64 physical, u32 cached);

u8 nKIVKAL100_memoryRead8(const void *address);
u16 nKIVKAL100_memoryRead16(const void *address);
u32 nKIVKAL100_memoryRead32(const void *address);
void nKIVKAL100_memoryWrite8(void *address, u8 value);
void nKIVKAL100_memoryWrite16(void *address, u16 value);
void nKIVKAL100_memoryWrite32(void *address, u32 value);
u64 kalHook_memoryRead64(const void *address);
void kalHook_memoryWrite64(void *address, u64 value);
u32 kalHook_memoryRead32(const void *address);
void kalHook_memoryWrite32(void *address, u32 value);

void *nKIVKAL220_tPageList_createFromAllocation(u64 pages, u32 flags);
void *nKIVKAL1_tPageList_createFromAllocationNUMA(u64 pages, u32 flags,
						  int node);
void *nKIVKAL220_tPageList_createFromUser(void *pageAlignedAddress, u64 pages,
					  u32 flags, u64 byteCount, u64 offset);
void nKIVKAL220_tPageList_destroy(void *pageList);
void *nKIVKAL220_tPageList_mapToKernel(void *pageList);
void nKIVKAL220_tPageList_unmapFromKernel(void *pageList);
void *nKIVKAL220_tSGL_createForPCI(void *pciFunction, u64 capacityPages);
void nKIVKAL220_tSGL_destroy(void *sgl);
int nKIVKAL220_tSGL_map(void *sgl, void *pageList, u64 offset, u64 size,
			u32 fromDevice);
void nKIVKAL220_tSGL_unmap(void *sgl);
void nKIVKAL220_tSGL_prepareForDMA(void *sgl);
void nKIVKAL220_tSGL_completeDMA(void *sgl, u64 byteCount);
void nKIVKAL220_tSGL_iterate(void *sgl);
u32 nKIVKAL220_tSGL_numSegments(void *sgl);
void nKIVKAL220_tSGL_nextSegment(void *sgl);
u64 nKIVKAL220_tSGL_getSegmentAddress(void *sgl);
u64 nKIVKAL220_tSGL_getSegmentSize(void *sgl);

#endif
