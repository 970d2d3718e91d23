// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * Interrupt reservation on a shared line. The driver's routine runs in hard
 * interrupt context and answers nonzero when the interrupt was its board's
 * (IRQ_HANDLED), zero otherwise (IRQ_NONE). A reservation is named by its
 * line and the address of the driver's callback pair, as relinquish names it;
 * the pair is the one in the driver's description of the board, which names
 * the board that reserves, and a removal takes back that board's only.
 */
#include <linux/interrupt.h>
#include <linux/slab.h>

#include "kal_internal.h"

struct kal_irq {
	struct list_head node;
	unsigned int irq;
	const struct kal_interrupt_callback *pair;
	struct kal_interrupt_callback callback;
	struct kal_board *board;	/* the board that reserved */
};

static LIST_HEAD(kal_irqs);
static DEFINE_MUTEX(kal_irq_lock);

static irqreturn_t kal_irq_handler(int irq, void *data)
{
	struct kal_irq *r = data;
	int handled = r->callback.function(r->callback.context);

	if (r->board && r->board->vb) {
		struct vorlan_kal_vboard *vb;
		int idx = srcu_read_lock(&kal_vboard_srcu);

		vb = srcu_dereference(r->board->live_vb, &kal_vboard_srcu);
		if (vb)
			vb->ops->irq_done(vb);
		srcu_read_unlock(&kal_vboard_srcu, idx);
	}
	return handled ? IRQ_HANDLED : IRQ_NONE;
}

/*
 * The head of the driver's description of a PCI function (432 bytes): the
 * callback pair a reservation names is the one inside it, beside the PCI
 * function handle this layer gave the driver for the board.
 */
struct kal_pci_description_head {
	u64 bus_type;
	u64 device;
	u64 layer_device_handle;
	u64 pci_function_handle;
	u64 component_name;
	struct kal_interrupt_callback callback;
};

static void kal_irq_pin_layouts(void)
{
	BUILD_BUG_ON(offsetof(struct kal_pci_description_head,
			      layer_device_handle) != 16);
	BUILD_BUG_ON(offsetof(struct kal_pci_description_head,
			      pci_function_handle) != 24);
	BUILD_BUG_ON(offsetof(struct kal_pci_description_head, callback) != 40);
	BUILD_BUG_ON(sizeof(struct kal_interrupt_callback) != 16);
}

/*
 * The board that makes a reservation: the one whose handle the callback's
 * description names, if it is present and its record names the line.
 * Boards on one line interrupt (INTx) share its number, so the number
 * alone would file a board's reservation under another, whose removal
 * would then free it.
 */
static struct kal_board *
kal_board_of_reservation(unsigned int irq,
			 const struct kal_interrupt_callback *pair)
{
	const struct kal_pci_description_head *description =
		container_of(pair, struct kal_pci_description_head, callback);
	void *handle = (void *)(uintptr_t)description->pci_function_handle;
	struct kal_board *board, *found = NULL;

	kal_irq_pin_layouts();
	spin_lock(&kal_boards_list_lock);
	list_for_each_entry(board, &kal_boards, node) {
		if (board == kal_board_of_function(handle) &&
		    !board->removed && board->record.interrupt == irq) {
			found = board;
			break;
		}
	}
	spin_unlock(&kal_boards_list_lock);
	return found;
}

/* Process context. Always shared, whatever the flags ask. */
int nKIVKAL1400_reserveInterrupt(u32 interrupt,
				 struct kal_interrupt_callback *callback,
				 const char *component, u32 flags)
{
	struct kal_irq *r;
	int err;

	if (!callback || !callback->function || !interrupt)
		return KAL_ERR_INVALID;
	r = kzalloc(sizeof(*r), GFP_KERNEL);
	if (!r)
		return KAL_ERR_NO_MEMORY;
	r->irq = interrupt;
	r->pair = callback;
	r->callback = *callback;
	r->board = kal_board_of_reservation(interrupt, callback);
	if (!r->board) {
		kfree(r);
		return KAL_ERR_INVALID;
	}

	mutex_lock(&kal_irq_lock);
	/* Listed before the line is live: relinquish may come at once. */
	list_add_tail(&r->node, &kal_irqs);
	err = request_irq(interrupt, kal_irq_handler, IRQF_SHARED,
			  component ? component : "vorlan", r);
	if (err)
		list_del(&r->node);
	mutex_unlock(&kal_irq_lock);
	if (err) {
		kfree(r);
		return err == -ENOMEM ? KAL_ERR_NO_MEMORY : KAL_ERR_NOT_AVAILABLE;
	}
	kal_held_add(KAL_HELD_IRQS, 1);
	return 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL1400_reserveInterrupt);

/*
 * Process context. Returns once the routine no longer runs on any CPU. A
 * reservation the layer already took back at removal is no error.
 */
void nKIVKAL100_relinquishInterrupt(u32 interrupt,
				    struct kal_interrupt_callback *callback)
{
	struct kal_irq *r, *found = NULL;

	mutex_lock(&kal_irq_lock);
	list_for_each_entry(r, &kal_irqs, node) {
		if (r->irq == interrupt && r->pair == callback) {
			found = r;
			list_del(&r->node);
			break;
		}
	}
	mutex_unlock(&kal_irq_lock);
	if (!found)
		return;
	free_irq(found->irq, found);
	kfree(found);
	kal_held_add(KAL_HELD_IRQS, -1);
}
EXPORT_SYMBOL_GPL(nKIVKAL100_relinquishInterrupt);

/*
 * At removal: the line goes with the board (a carrier frees its vector once
 * the board is removed), so what the driver still reserved on it is taken
 * back now, before its delete, which may come later.
 */
void kal_irq_release_board(struct kal_board *board)
{
	struct kal_irq *r, *next;
	LIST_HEAD(gone);

	mutex_lock(&kal_irq_lock);
	list_for_each_entry_safe(r, next, &kal_irqs, node) {
		if (r->board == board)
			list_move(&r->node, &gone);
	}
	mutex_unlock(&kal_irq_lock);
	list_for_each_entry_safe(r, next, &gone, node) {
		free_irq(r->irq, r);
		kfree(r);
		kal_held_add(KAL_HELD_IRQS, -1);
	}
}
