// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * The PCI function behind a board: the record add device receives,
 * configuration space, DMA mask, domain, NUMA node, MSI and the bus walk.
 * A carried board answers from its carrier: configuration through its ops,
 * placement from the carrier's function.
 */
#include <linux/dma-mapping.h>
#include <linux/pci.h>

#include "kal_internal.h"

/* A carried board's BARs: made-up physical addresses no machine has. */
#define KAL_FAKE_BASE		(1ULL << 52)
#define KAL_FAKE_BOARD_SHIFT	40
#define KAL_FAKE_BAR_SHIFT	36

/* The part of the bus walk's record the driver reads (24 bytes). */
struct kal_bridge_record {
	u16 bus;
	u16 device;
	u16 function;
	u8 layer_owned0[10];
	u16 secondary_bus;
	u16 subordinate_bus;
	u16 domain;
	u8 layer_owned1[2];
};

static void kal_pin_bridge_record(void)
{
	BUILD_BUG_ON(offsetof(struct kal_bridge_record, bus) != 0);
	BUILD_BUG_ON(offsetof(struct kal_bridge_record, device) != 2);
	BUILD_BUG_ON(offsetof(struct kal_bridge_record, function) != 4);
	BUILD_BUG_ON(offsetof(struct kal_bridge_record, secondary_bus) != 16);
	BUILD_BUG_ON(offsetof(struct kal_bridge_record, subordinate_bus) != 18);
	BUILD_BUG_ON(offsetof(struct kal_bridge_record, domain) != 20);
	BUILD_BUG_ON(sizeof(struct kal_bridge_record) != 24);
}

bool kal_mmio_is_fake(u64 physical)
{
	return physical >= KAL_FAKE_BASE;
}

/* The function whose placement a board reports. */
static struct pci_dev *kal_placement(struct kal_board *board)
{
	return board->vb ? board->carrier : board->pdev;
}

int kal_pci_fill_record(struct kal_board *board)
{
	struct kal_pci_record *r = &board->record;
	struct pci_dev *place = kal_placement(board);
	int bar;

	r->bus = place->bus->number;
	r->device = PCI_SLOT(place->devfn);
	r->function = PCI_FUNC(place->devfn);
	if (board->vb) {
		struct vorlan_kal_vboard *vb = board->vb;

		if (vb->irq <= 0)
			return -EINVAL;
		r->vendor_id = vb->vendor;
		r->device_id = vb->device;
		r->subsystem_vendor_id = vb->subsystem_vendor;
		r->subsystem_id = vb->subsystem_device;
		r->revision = vb->revision;
		r->has_line_interrupt = 1;
		r->interrupt = vb->irq;
		for (bar = 0; bar < KAL_RESOURCES; bar++) {
			if (!vb->bar_length[bar])
				continue;
			board->fake_start[bar] = KAL_FAKE_BASE +
				((u64)board->id << KAL_FAKE_BOARD_SHIFT) +
				((u64)bar << KAL_FAKE_BAR_SHIFT);
			r->resources[bar].start = board->fake_start[bar];
			r->resources[bar].length = vb->bar_length[bar];
			r->resources[bar].flags = KAL_RESOURCE_MEMORY;
		}
		return 0;
	}

	r->vendor_id = place->vendor;
	r->device_id = place->device;
	r->subsystem_vendor_id = place->subsystem_vendor;
	r->subsystem_id = place->subsystem_device;
	r->revision = place->revision;
	r->has_line_interrupt = place->pin && place->irq ? 1 : 0;
	r->interrupt = r->has_line_interrupt ? place->irq : 0;
	for (bar = 0; bar < KAL_RESOURCES; bar++) {
		unsigned long flags = pci_resource_flags(place, bar);

		if (!pci_resource_len(place, bar))
			continue;
		r->resources[bar].start = pci_resource_start(place, bar);
		r->resources[bar].length = pci_resource_len(place, bar);
		if (flags & IORESOURCE_IO)
			r->resources[bar].flags = KAL_RESOURCE_IO;
		else if (flags & IORESOURCE_MEM)
			r->resources[bar].flags = KAL_RESOURCE_MEMORY;
	}
	return 0;
}

/*
 * At removal, once the driver's remove ran: the board's DMA reaches no
 * memory from here on. Process context.
 */
void kal_pci_stop_dma(struct kal_board *board)
{
	struct vorlan_kal_vboard *vb;
	int idx;

	if (board->pdev) {
		if (board->enabled)
			pci_clear_master(board->pdev);
		return;
	}
	idx = srcu_read_lock(&kal_vboard_srcu);
	vb = srcu_dereference(board->live_vb, &kal_vboard_srcu);
	if (vb)
		vb->ops->stop_dma(vb);
	srcu_read_unlock(&kal_vboard_srcu, idx);
}

/* At removal: the function goes back as it came; the reference stays. */
void kal_pci_release(struct kal_board *board)
{
	if (!board->pdev)
		return;
	if (board->msi) {
		pci_free_irq_vectors(board->pdev);
		board->msi = false;
	}
	if (board->enabled) {
		pci_clear_master(board->pdev);
		pci_release_regions(board->pdev);
		pci_disable_device(board->pdev);
		board->enabled = false;
	}
}

int nKIVKAL1_getDeviceNUMANode(void *pciRecord)
{
	struct kal_board *board = kal_board_of_record(pciRecord);

	return dev_to_node(&kal_placement(board)->dev);
}
EXPORT_SYMBOL_GPL(nKIVKAL1_getDeviceNUMANode);

/*
 * One vector or none. A carried board's interrupt already is its carrier's
 * message vector, which the record names.
 */
int nKIVKAL230_pciRequestMSI(void *pciRecord, u32 vectors)
{
	struct kal_board *board = kal_board_of_record(pciRecord);
	int irq;

	if (vectors != 1 || board->removed)
		return KAL_ERR_NOT_AVAILABLE;
	if (board->vb) {
		board->record.interrupt = board->vb->irq;
		return 0;
	}
	if (!board->msi) {
		if (pci_alloc_irq_vectors(board->pdev, 1, 1, PCI_IRQ_MSI) != 1)
			return KAL_ERR_NOT_AVAILABLE;
		board->msi = true;
	}
	irq = pci_irq_vector(board->pdev, 0);
	if (irq < 0)
		return KAL_ERR_NOT_AVAILABLE;
	board->record.interrupt = irq;
	return 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL230_pciRequestMSI);

static int kal_config_read(void *function, u32 offset, unsigned int size,
			   u32 *value)
{
	struct kal_board *board = kal_board_of_function(function);
	struct vorlan_kal_vboard *vb;
	int err, idx;

	if (!board || board->removed)
		return KAL_ERR_FAILURE;
	if (board->vb) {
		/* Written so that an offset near 2^32 cannot wrap past it. */
		if (offset > 256 - size)
			return KAL_ERR_FAILURE;
		idx = srcu_read_lock(&kal_vboard_srcu);
		vb = srcu_dereference(board->live_vb, &kal_vboard_srcu);
		err = vb ? vb->ops->config_read(vb, offset, size, value) :
			   -ENODEV;
		srcu_read_unlock(&kal_vboard_srcu, idx);
		return err ? KAL_ERR_FAILURE : 0;
	}
	if (offset > board->pdev->cfg_size - size)
		return KAL_ERR_FAILURE;
	if (size == 1) {
		u8 byte;

		err = pci_read_config_byte(board->pdev, offset, &byte);
		*value = byte;
	} else {
		u16 word;

		err = pci_read_config_word(board->pdev, offset, &word);
		*value = word;
	}
	return err ? KAL_ERR_FAILURE : 0;
}

int nKIVKAL100_pciConfigRead8(void *pciFunction, u32 offset, u8 *value)
{
	u32 v = 0;
	int ret = kal_config_read(pciFunction, offset, 1, &v);

	if (!ret)
		*value = v;
	return ret;
}
EXPORT_SYMBOL_GPL(nKIVKAL100_pciConfigRead8);

int nKIVKAL100_pciConfigRead16(void *pciFunction, u32 offset, u16 *value)
{
	u32 v = 0;
	int ret = kal_config_read(pciFunction, offset, 2, &v);

	if (!ret)
		*value = v;
	return ret;
}
EXPORT_SYMBOL_GPL(nKIVKAL100_pciConfigRead16);

int nKIVKAL100_pciConfigWrite16(void *pciFunction, u32 offset, u16 value)
{
	struct kal_board *board = kal_board_of_function(pciFunction);
	struct vorlan_kal_vboard *vb;
	int err, idx;

	if (!board || board->removed)
		return KAL_ERR_FAILURE;
	if (board->vb) {
		if (offset > 256 - 2)
			return KAL_ERR_FAILURE;
		idx = srcu_read_lock(&kal_vboard_srcu);
		vb = srcu_dereference(board->live_vb, &kal_vboard_srcu);
		err = vb ? vb->ops->config_write(vb, offset, 2, value) : -ENODEV;
		srcu_read_unlock(&kal_vboard_srcu, idx);
		return err ? KAL_ERR_FAILURE : 0;
	}
	if (offset > board->pdev->cfg_size - 2)
		return KAL_ERR_FAILURE;
	return pci_write_config_word(board->pdev, offset, value) ?
	       KAL_ERR_FAILURE : 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL100_pciConfigWrite16);

/*
 * A carried board's mask is kept and checked at every mapping: its DMA is
 * mapped for the carrier, whose own mask is the carrier's business.
 */
int nKIVKAL220_pciSetDMAMask(void *pciFunction, u64 mask)
{
	struct kal_board *board = kal_board_of_function(pciFunction);

	if (!board || mask < DMA_BIT_MASK(32))
		return KAL_ERR_FAILURE;
	if (!board->vb &&
	    dma_set_mask_and_coherent(&board->pdev->dev, mask))
		return KAL_ERR_FAILURE;
	WRITE_ONCE(board->dma_mask, mask);
	return 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL220_pciSetDMAMask);

int nKIVKAL240_getPCIDomain(void *pciFunction)
{
	struct kal_board *board = kal_board_of_function(pciFunction);

	return pci_domain_nr(kal_placement(board)->bus);
}
EXPORT_SYMBOL_GPL(nKIVKAL240_getPCIDomain);

/* Every bridge with a bus behind it, in the kernel's device order. */
int nKIVKAL100_enumeratePCIBuses(kal_bridge_callback callback, void *context,
				 u32 flags)
{
	struct pci_dev *dev = NULL;

	kal_pin_bridge_record();
	if (!callback)
		return KAL_ERR_INVALID;
	while ((dev = pci_get_device(PCI_ANY_ID, PCI_ANY_ID, dev))) {
		struct kal_bridge_record record = { };

		if (!dev->subordinate)
			continue;
		record.bus = dev->bus->number;
		record.device = PCI_SLOT(dev->devfn);
		record.function = PCI_FUNC(dev->devfn);
		record.secondary_bus = dev->subordinate->number;
		record.subordinate_bus = dev->subordinate->busn_res.end;
		record.domain = pci_domain_nr(dev->bus);
		if (callback(context, &record)) {
			pci_dev_put(dev);
			break;
		}
	}
	return 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL100_enumeratePCIBuses);
