// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * Properties: one read-only binary sysfs file per property, holding the
 * value's exact bytes, in the board's class device's properties/ folder
 * (bus and device scope) or its interface's (interface scope). The value is
 * copied at registration. Two properties of one folder with the same name
 * get the second a suffix (.1, .2, ...), never a duplicate-file warning.
 */
#include <linux/slab.h>
#include <linux/sysfs.h>

#include "kal_internal.h"

#define KAL_SCOPE_INTERFACE	2
#define KAL_PROPERTY_NAME	64

struct kal_prop {
	struct list_head node;		/* board->props, under board->lock */
	struct bin_attribute attr;
	struct kobject *dir;
	struct kal_board *board;
	char name[KAL_PROPERTY_NAME];
	size_t size;
	u8 value[];
};

static ssize_t kal_prop_read(struct file *file, struct kobject *kobj,
			     struct bin_attribute *attr, char *buffer,
			     loff_t offset, size_t count)
{
	struct kal_prop *p = container_of(attr, struct kal_prop, attr);

	return memory_read_from_buffer(buffer, count, &offset, p->value,
				       p->size);
}

/* board->lock held. */
static bool kal_prop_name_taken(struct kal_board *board, struct kobject *dir,
				const char *name)
{
	struct kal_prop *p;

	list_for_each_entry(p, &board->props, node) {
		if (p->dir == dir && !strcmp(p->name, name))
			return true;
	}
	return false;
}

/* Process context. */
void *nKIVKAL200_registerProperty(int scope, void *owner, const char *name,
				  const void *value, int size)
{
	struct kal_board *board;
	struct kobject *dir;
	struct kal_prop *p;
	int suffix, err;

	if (!owner || !name || !*name || strchr(name, '/') || size < 0 ||
	    size > PAGE_SIZE || (size && !value) ||
	    strlen(name) > KAL_PROPERTY_NAME - 8)
		return NULL;
	if (scope == KAL_SCOPE_INTERFACE) {
		dir = kal_iface_properties(owner, &board);
	} else {
		board = owner;
		dir = board->properties;
	}
	if (!dir)
		return NULL;
	/* The add's own thread, the only one registering (kal_add.c). */
	if (board->refuse_property && !--board->refuse_property)
		return NULL;
	p = kzalloc(struct_size(p, value, size), GFP_KERNEL);
	if (!p)
		return NULL;
	memcpy(p->value, value, size);
	p->size = size;
	p->dir = dir;
	p->board = board;

	mutex_lock(&board->lock);
	strscpy(p->name, name, sizeof(p->name));
	for (suffix = 1; kal_prop_name_taken(board, dir, p->name); suffix++)
		snprintf(p->name, sizeof(p->name), "%s.%d", name, suffix);
	sysfs_bin_attr_init(&p->attr);
	p->attr.attr.name = p->name;
	p->attr.attr.mode = 0444;
	p->attr.size = size;
	p->attr.read = kal_prop_read;
	err = sysfs_create_bin_file(dir, &p->attr);
	if (!err)
		list_add_tail(&p->node, &board->props);
	mutex_unlock(&board->lock);
	if (err) {
		kfree(p);
		return NULL;
	}
	kal_held_add(KAL_HELD_PROPERTIES, 1);
	return p;
}
EXPORT_SYMBOL_GPL(nKIVKAL200_registerProperty);

static void kal_prop_free(struct kal_prop *p)
{
	/* Waits for readers of the file. */
	sysfs_remove_bin_file(p->dir, &p->attr);
	kfree(p);
	kal_held_add(KAL_HELD_PROPERTIES, -1);
}

void nKIVKAL200_unregisterProperty(void *propertyHandle)
{
	struct kal_prop *p = propertyHandle;

	if (!p)
		return;
	mutex_lock(&p->board->lock);
	list_del(&p->node);
	mutex_unlock(&p->board->lock);
	kal_prop_free(p);
}
EXPORT_SYMBOL_GPL(nKIVKAL200_unregisterProperty);

/* Those of one folder (NULL: all) the driver left registered. */
static void kal_property_release(struct kal_board *board, struct kobject *dir)
{
	struct kal_prop *p, *next;
	LIST_HEAD(gone);

	mutex_lock(&board->lock);
	list_for_each_entry_safe(p, next, &board->props, node) {
		if (!dir || p->dir == dir)
			list_move(&p->node, &gone);
	}
	mutex_unlock(&board->lock);
	list_for_each_entry_safe(p, next, &gone, node)
		kal_prop_free(p);
}

void kal_property_release_dir(struct kal_board *board, struct kobject *dir)
{
	kal_property_release(board, dir);
}

void kal_property_release_board(struct kal_board *board)
{
	kal_property_release(board, NULL);
}
