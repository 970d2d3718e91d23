// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * The virtual machine's attachment, guest side: binds QEMU's ivshmem-doorbell
 * device, behind which a host process (vorlan_boardhost) plays the simulated
 * board, and offers that board to the layer as a board of its own. Register
 * accesses travel through the shared memory's ring (vorlan_vm_shm.h), the
 * board's interrupt arrives on MSI-X vector 0 (or on the shared line, see
 * share_line), and the board's DMA reaches
 * the guest's RAM directly (the host maps it), within the windows the layer
 * announces through us.
 *
 * Never part of a production install: only a virtual machine has this
 * device, and the layer's real path does not know this module.
 */
#define pr_fmt(fmt) KBUILD_MODNAME ": " fmt

#include <linux/interrupt.h>
#include <linux/io.h>
#include <linux/irq.h>
#include <linux/ktime.h>
#include <linux/module.h>
#include <linux/pci.h>
#include <linux/spinlock.h>

#include "vorlan_kal_vboard.h"
#include "vorlan_vm_shm.h"

#define VMBOARD_VENDOR_ID 0x1af4	/* QEMU's ivshmem */
#define VMBOARD_DEVICE_ID 0x1110
#define VMBOARD_SHM_BAR 2
/*
 * The host answers in microseconds while it lives, but it is a process on a
 * host that may be busy: on a loaded 8-core host, with emulated machines and
 * builds beside it, it was seen silent for just over a second. A host that
 * has not answered in this long is gone; waiting longer with interrupts off
 * would only stall the guest (the debug kernel's lock-up detectors look at
 * 20 s).
 */
#define VMBOARD_TIMEOUT_NS (5 * NSEC_PER_SEC)

struct vmboard {
	struct vorlan_kal_vboard vb;
	struct pci_dev *pdev;
	void __iomem *regs;		/* BAR 0: the doorbell */
	struct vorlan_vm_shm *shm;	/* BAR 2 */
	u32 doorbell;
	/*
	 * One poster at a time, from any context (the driver reads registers
	 * in hard interrupts and under its spinlocks): it covers the ring's
	 * head, the entry a reader waits on, the configuration space and
	 * host_gone. A raw spinlock, interrupts off: the wait under it is
	 * bounded by VMBOARD_TIMEOUT_NS and depends on no guest CPU.
	 */
	raw_spinlock_t lock;
	bool host_gone;
};

/*
 * share_line: every board's interrupt is raised on one interrupt of this
 * module's, as boards on one legacy (INTx) line of a chassis share it, with
 * a handler for each board on it; QEMU's ivshmem-doorbell signals only
 * through MSI-X. A board's vector then does nothing but raise that line.
 * The line lives as long as the module, past any one board.
 */
static bool share_line;
module_param(share_line, bool, 0444);
MODULE_PARM_DESC(share_line, "raise every board's interrupt on one shared line");
static unsigned int vmboard_line;

static irqreturn_t vmboard_raise_line(int irq, void *data)
{
	generic_handle_irq(vmboard_line);
	return IRQ_HANDLED;
}

static struct vmboard *to_vmboard(struct vorlan_kal_vboard *vb)
{
	return container_of(vb, struct vmboard, vb);
}

static u64 vmboard_all_ones(unsigned int width)
{
	return width >= 64 ? ~0ULL : (1ULL << width) - 1;
}

/*
 * Waits for the host to have served every entry before index @until.
 * Called with the lock held. False once the host is gone: it left
 * (host_state) or it did not answer in time.
 */
static bool vmboard_wait(struct vmboard *vm, u32 until)
{
	struct vorlan_vm_shm *shm = vm->shm;
	u64 start = ktime_get_mono_fast_ns();

	/* Pairs with the host's release of tail: the answers come before it. */
	while ((s32)(until - smp_load_acquire(&shm->tail)) > 0) {
		if (READ_ONCE(shm->host_state) != VORLAN_VM_HOST_SERVING) {
			vm->host_gone = true;
			pr_err_ratelimited("the board's host has stopped; registers read all ones\n");
			return false;
		}
		if (ktime_get_mono_fast_ns() - start > VMBOARD_TIMEOUT_NS) {
			/*
			 * This vCPU may itself have been off its host CPU for
			 * the whole time: the answer may be there by now
			 * (pairs with the host's release of tail, as above).
			 */
			if ((s32)(until - smp_load_acquire(&shm->tail)) <= 0)
				return true;
			vm->host_gone = true;
			WRITE_ONCE(shm->guest_timeouts, shm->guest_timeouts + 1);
			pr_err_ratelimited("the board's host did not answer in 5 s; registers read all ones\n");
			return false;
		}
		cpu_relax();
	}
	return true;
}

/*
 * Posts one entry; with @wait, waits until the host has served it and
 * answers the entry's value. Any context.
 */
static u64 vmboard_post(struct vmboard *vm, u8 op, u8 bar, u8 width, u64 address, u64 value,
			bool wait)
{
	struct vorlan_vm_shm *shm = vm->shm;
	struct vorlan_vm_entry *entry;
	unsigned long flags;
	u64 answer = vmboard_all_ones(width);
	u32 head;

	raw_spin_lock_irqsave(&vm->lock, flags);
	if (vm->host_gone)
		goto out;
	head = READ_ONCE(shm->head);
	/* A full ring: the oldest entry must be served first. */
	if (head - smp_load_acquire(&shm->tail) >= VORLAN_VM_RING_ENTRIES &&
	    !vmboard_wait(vm, head - VORLAN_VM_RING_ENTRIES + 1))
		goto out;
	entry = &shm->ring[head % VORLAN_VM_RING_ENTRIES];
	entry->op = op;
	entry->bar = bar;
	entry->width = width;
	entry->address = address;
	entry->value = value;
	/* The entry before head: pairs with the host's acquire of head. */
	smp_store_release(&shm->head, head + 1);
	/* Against the host's barrier between host_sleeping and its look at head. */
	smp_mb();
	if (READ_ONCE(shm->host_sleeping)) {
		writel(vm->doorbell, vm->regs + VORLAN_VM_DOORBELL_OFFSET);
		WRITE_ONCE(shm->guest_doorbells, shm->guest_doorbells + 1);
	}
	if (!wait)
		answer = 0;
	else if (vmboard_wait(vm, head + 1))
		answer = READ_ONCE(entry->value) & vmboard_all_ones(width);
out:
	raw_spin_unlock_irqrestore(&vm->lock, flags);
	return answer;
}

static u64 vmboard_read(struct vorlan_kal_vboard *vb, unsigned int bar, u64 offset,
			unsigned int width)
{
	return vmboard_post(to_vmboard(vb), VORLAN_VM_OP_READ, bar, width, offset, 0, true);
}

static void vmboard_write(struct vorlan_kal_vboard *vb, unsigned int bar, u64 offset,
			  unsigned int width, u64 value)
{
	vmboard_post(to_vmboard(vb), VORLAN_VM_OP_WRITE, bar, width, offset, value, false);
}

static bool vmboard_config_range(u32 offset, unsigned int width)
{
	unsigned int bytes = width / 8;

	return (width == 8 || width == 16 || width == 32) && offset % bytes == 0 &&
	       offset + bytes <= VORLAN_VM_CONFIG_SIZE;
}

/* The configuration space lives in the shared memory; the board never looks at it. */
static int vmboard_config_read(struct vorlan_kal_vboard *vb, u32 offset, unsigned int width,
			       u32 *value)
{
	struct vmboard *vm = to_vmboard(vb);
	unsigned long flags;
	unsigned int i;
	u32 bytes = 0;

	if (!vmboard_config_range(offset, width))
		return -EINVAL;
	raw_spin_lock_irqsave(&vm->lock, flags);
	for (i = 0; i < width / 8; i++)
		bytes |= (u32)vm->shm->config[offset + i] << (8 * i);
	raw_spin_unlock_irqrestore(&vm->lock, flags);
	*value = bytes;
	return 0;
}

static int vmboard_config_write(struct vorlan_kal_vboard *vb, u32 offset, unsigned int width,
				u32 value)
{
	struct vmboard *vm = to_vmboard(vb);
	unsigned long flags;
	unsigned int i;

	if (!vmboard_config_range(offset, width))
		return -EINVAL;
	raw_spin_lock_irqsave(&vm->lock, flags);
	/* The identifier words are read-only, as on the hardware. */
	for (i = 0; i < width / 8; i++)
		if (offset + i >= PCI_COMMAND)
			vm->shm->config[offset + i] = value >> (8 * i);
	raw_spin_unlock_irqrestore(&vm->lock, flags);
	return 0;
}

/*
 * A window goes in behind the writes posted before it, so the engine start
 * that follows finds it. Taking one away waits until the host has: the
 * memory behind it may be reused as soon as we return.
 */
static void vmboard_dma_window(struct vorlan_kal_vboard *vb, dma_addr_t bus, u64 length,
			       bool mapped)
{
	vmboard_post(to_vmboard(vb), mapped ? VORLAN_VM_OP_WINDOW_MAP : VORLAN_VM_OP_WINDOW_UNMAP,
		     0, 64, bus, length, !mapped);
}

static void vmboard_irq_done(struct vorlan_kal_vboard *vb)
{
	vmboard_post(to_vmboard(vb), VORLAN_VM_OP_IRQ_DONE, 0, 64, 0, 0, false);
}

/* Waited: the memory behind the windows may be reused as soon as we return. */
static void vmboard_stop_dma(struct vorlan_kal_vboard *vb)
{
	vmboard_post(to_vmboard(vb), VORLAN_VM_OP_DETACH, 0, 64, 0, 0, true);
}

static const struct vorlan_kal_vboard_ops vmboard_ops = {
	.read = vmboard_read,
	.write = vmboard_write,
	.config_read = vmboard_config_read,
	.config_write = vmboard_config_write,
	.dma_window = vmboard_dma_window,
	.irq_done = vmboard_irq_done,
	.stop_dma = vmboard_stop_dma,
};

/* The host's memory, or -ENODEV for an ivshmem device that is not ours. */
static int vmboard_map_shm(struct vmboard *vm)
{
	struct pci_dev *pdev = vm->pdev;
	resource_size_t start = pci_resource_start(pdev, VMBOARD_SHM_BAR);
	resource_size_t length = pci_resource_len(pdev, VMBOARD_SHM_BAR);
	struct vorlan_vm_shm *shm;
	unsigned int i;

	if (length < sizeof(*shm))
		return -ENODEV;
	if (!devm_request_mem_region(&pdev->dev, start, length, KBUILD_MODNAME))
		return -EBUSY;
	/* Ordinary memory on the host's side: mapped cached, like RAM. */
	shm = devm_memremap(&pdev->dev, start, length, MEMREMAP_WB);
	if (IS_ERR(shm))
		return PTR_ERR(shm);
	/* The host wrote the magic last, with a release. */
	if (smp_load_acquire(&shm->magic) != VORLAN_VM_SHM_MAGIC ||
	    shm->version != VORLAN_VM_SHM_VERSION || shm->ring_entries != VORLAN_VM_RING_ENTRIES ||
	    shm->size > length || shm->host_peer > 0xffff) {
		dev_err(&pdev->dev, "not a board's shared memory (magic %#x, version %u)\n",
			shm->magic, shm->version);
		return -ENODEV;
	}
	vm->shm = shm;
	vm->doorbell = shm->host_peer << 16 | VORLAN_VM_HOST_VECTOR;
	vm->vb.vendor = shm->identity.vendor;
	vm->vb.device = shm->identity.device;
	vm->vb.subsystem_vendor = shm->identity.subsystem_vendor;
	vm->vb.subsystem_device = shm->identity.subsystem_device;
	vm->vb.revision = shm->identity.revision;
	for (i = 0; i < VORLAN_VM_BARS && i < PCI_STD_NUM_BARS; i++)
		vm->vb.bar_length[i] = shm->identity.bar_length[i];
	return 0;
}

static int vmboard_probe(struct pci_dev *pdev, const struct pci_device_id *id)
{
	struct vmboard *vm;
	int err;

	BUILD_BUG_ON(!VORLAN_VM_SHM_LAYOUT_HOLDS);
	vm = devm_kzalloc(&pdev->dev, sizeof(*vm), GFP_KERNEL);
	if (!vm)
		return -ENOMEM;
	vm->pdev = pdev;
	raw_spin_lock_init(&vm->lock);

	err = pcim_enable_device(pdev);
	if (err)
		return err;
	err = pcim_iomap_regions(pdev, BIT(0), KBUILD_MODNAME);
	if (err)
		return err;
	vm->regs = pcim_iomap_table(pdev)[0];
	err = vmboard_map_shm(vm);
	if (err)
		return err;
	/* The board's DMA is the host's, at any guest address. */
	err = dma_set_mask_and_coherent(&pdev->dev, DMA_BIT_MASK(64));
	if (err)
		return err;
	/* QEMU delivers the device's MSI-X messages only from a bus master. */
	pci_set_master(pdev);
	err = pci_alloc_irq_vectors(pdev, 1, 1, PCI_IRQ_MSIX);
	if (err < 0)
		return err;

	vm->vb.ops = &vmboard_ops;
	vm->vb.carrier = pdev;
	vm->vb.irq = pci_irq_vector(pdev, VORLAN_VM_IRQ_VECTOR);
	if (share_line) {
		err = request_irq(vm->vb.irq, vmboard_raise_line, 0, KBUILD_MODNAME, vm);
		if (err) {
			pci_free_irq_vectors(pdev);
			return err;
		}
		vm->vb.irq = vmboard_line;
	}
	pci_set_drvdata(pdev, vm);
	/* The host must not swap the board under a driver that may hold it. */
	smp_store_release(&vm->shm->guest_attached, 1);
	err = vorlan_kal_vboard_add(&vm->vb);
	if (err) {
		/* After the layer's last access: the host may swap the board. */
		smp_store_release(&vm->shm->guest_attached, 0);
		if (share_line)
			free_irq(pci_irq_vector(pdev, VORLAN_VM_IRQ_VECTOR), vm);
		pci_free_irq_vectors(pdev);
		return err;
	}
	dev_info(&pdev->dev, "board %04x:%04x subsystem %04x:%04x offered to the layer\n",
		 vm->vb.vendor, vm->vb.device, vm->vb.subsystem_vendor, vm->vb.subsystem_device);
	return 0;
}

static void vmboard_remove(struct pci_dev *pdev)
{
	struct vmboard *vm = pci_get_drvdata(pdev);

	/* The layer lets go of the board (and its interrupt) first. */
	vorlan_kal_vboard_remove(&vm->vb);
	if (share_line)
		free_irq(pci_irq_vector(pdev, VORLAN_VM_IRQ_VECTOR), vm);
	pci_free_irq_vectors(pdev);
	/* After the layer's last access: the host may swap the board. */
	smp_store_release(&vm->shm->guest_attached, 0);
}

/*
 * For figures: the register accesses the host served so far and the guest's
 * own counts, "<reads> <writes> <doorbells> <time-outs>", read at any moment
 * from the PCI device's folder in sysfs.
 */
static ssize_t accesses_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	struct vmboard *vm = pci_get_drvdata(to_pci_dev(dev));
	struct vorlan_vm_shm *shm = vm->shm;

	return sysfs_emit(buf, "%llu %llu %llu %llu\n", READ_ONCE(shm->host_reads),
			  READ_ONCE(shm->host_writes), READ_ONCE(shm->guest_doorbells),
			  READ_ONCE(shm->guest_timeouts));
}
static DEVICE_ATTR_RO(accesses);

static struct attribute *vmboard_attrs[] = {
	&dev_attr_accesses.attr,
	NULL
};
ATTRIBUTE_GROUPS(vmboard);

static const struct pci_device_id vmboard_ids[] = {
	{ PCI_DEVICE(VMBOARD_VENDOR_ID, VMBOARD_DEVICE_ID) },
	{ }
};
MODULE_DEVICE_TABLE(pci, vmboard_ids);

static struct pci_driver vmboard_driver = {
	.name = KBUILD_MODNAME,
	.id_table = vmboard_ids,
	.probe = vmboard_probe,
	.remove = vmboard_remove,
	.dev_groups = vmboard_groups,
};
static int __init vmboard_init(void)
{
	int line, err;

	if (!share_line)
		return pci_register_driver(&vmboard_driver);
	/*
	 * Owned by no module: the layer's handlers on the line would
	 * otherwise hold this module, whose unload is what removes them.
	 */
	line = __irq_alloc_descs(-1, 0, 1, NUMA_NO_NODE, NULL, NULL);
	if (line < 0)
		return line;
	irq_set_chip_and_handler(line, &dummy_irq_chip, handle_simple_irq);
	irq_clear_status_flags(line, IRQ_NOREQUEST | IRQ_NOPROBE);
	vmboard_line = line;
	err = pci_register_driver(&vmboard_driver);
	if (err)
		irq_free_desc(line);
	return err;
}
module_init(vmboard_init);

static void __exit vmboard_exit(void)
{
	pci_unregister_driver(&vmboard_driver);
	if (share_line)
		irq_free_desc(vmboard_line);
}
module_exit(vmboard_exit);

MODULE_DESCRIPTION("The simulated vorlan board of a virtual machine, through QEMU's ivshmem");
MODULE_LICENSE("Dual MIT/GPL");
