// SPDX-License-Identifier: GPL-2.0 OR MIT
/*
 * Each device interface is a character device /dev/<name><index> (class
 * `vorlan`, parent the board's class device). A file is a session: open runs
 * the driver's open, release its close. The VFS runs release only once the
 * last reference to the file is gone, and every system call on a file holds
 * one (fdget takes a reference whenever the descriptor table is shared, and
 * an unshared table has no other thread to close the descriptor), so close
 * never overlaps a read, write, ioctl or mmap of the same file.
 *
 * A node is there from the interface's registration, inside the driver's
 * add device: an open waits for the add's end and reaches the driver only
 * when the add succeeded (see kal_open).
 *
 * An interface unregistered while files are open (a removal) stays safe:
 * the files keep the interface and the board; their later reads, writes,
 * ioctls and mmaps answer -ENODEV without reaching the driver, their user
 * maps are revoked, and release still runs the driver's close. The driver's
 * delete waits for the last of those (kal_device.c).
 *
 * ioctl: the command is the driver's 32-bit request code, the argument the
 * user address of the 32-byte envelope, passed on as is. It returns 0 when
 * the driver answered >= 0, else the errno kal_errno() maps its code to, but
 * -ENOTTY for a code the driver does not serve (its not-supported answer);
 * the request's own status travels in its outbound record. A user address
 * the driver cannot copy at is -EFAULT. read and write
 * return the driver's transferred count. mmap: the page offset is the
 * driver's 16-bit map word (offset = word * page size).
 */
#include <linux/compat.h>
#include <linux/fs.h>
#include <linux/idr.h>
#include <linux/mm.h>
#include <linux/module.h>
#include <linux/slab.h>

#include "kal_internal.h"

#define KAL_MINORS	256

struct kal_iface {
	struct device dev;
	struct cdev cdev;
	struct kal_board *board;
	void *object;			/* the driver's interface object */
	struct list_head node;		/* board->ifaces, under board->lock */
	struct kobject *properties;	/* <name><index>/properties, or NULL */
	/* dead, files: under files_lock; dead also read without it. */
	struct mutex files_lock;
	struct list_head files;
	bool dead;
};

struct kal_file {
	struct kal_iface *iface;
	struct kal_board *board;
	struct file *file;
	void *session;
	struct list_head node;
};

static dev_t kal_devt;
static DEFINE_IDA(kal_minor_ida);

int kal_errno(int code)
{
	if (code >= 0)
		return 0;
	switch (code) {
	case -51352:			/* out of memory */
		return -ENOMEM;
	case -51353:			/* user memory not describable */
		return -EFAULT;
	case -51256:			/* not supported */
		return -EOPNOTSUPP;
	case -51150:			/* value out of range */
		return -ERANGE;
	case -51009:			/* invalid argument */
	case -51152:			/* invalid capability pointer */
		return -EINVAL;
	case -51101:			/* not found */
		return -ENOENT;
	case -51550:			/* time-out */
	case -51400:
		return -ETIMEDOUT;
	case -51104:			/* setup stopped */
		return -ECANCELED;
	case -51409:			/* buffer too small */
		return -EMSGSIZE;
	case -51300:			/* resource not available */
		return -EBUSY;
	case -51108:			/* a signal ended the wait */
		return -EINTR;
	default:			/* layer failure and the rest */
		return -EIO;
	}
}

static void kal_iface_dev_release(struct device *dev)
{
	struct kal_iface *iface = container_of(dev, struct kal_iface, dev);

	ida_free(&kal_minor_ida, MINOR(dev->devt));
	kfree(iface);
}

/*
 * The node is there from the interface's registration, which the driver
 * makes inside its add device: an open that comes before the add ended
 * waits for its end (killably), then goes on only if the add succeeded. A
 * failed add deletes its device before it returns, so no session may be on
 * it. The wait holds no lock, only the interface's and the board's
 * references and the driver module's, none of which a removal waits for; a
 * removal ends the add at once. Like an open file, it keeps the driver
 * loaded, so the board's last reference never outlives the driver.
 */
static int kal_open(struct inode *inode, struct file *file)
{
	struct kal_iface *iface = container_of(inode->i_cdev, struct kal_iface,
					       cdev);
	struct kal_board *board;
	struct kal_file *kf;
	void *context;
	int ret;

	kf = kzalloc(sizeof(*kf), kal_gfp());
	if (!kf)
		return -ENOMEM;
	mutex_lock(&iface->files_lock);
	if (iface->dead || !try_module_get(kal_driver_owner)) {
		mutex_unlock(&iface->files_lock);
		kfree(kf);
		return -ENODEV;
	}
	board = iface->board;
	kref_get(&board->ref);
	get_device(&iface->dev);
	mutex_unlock(&iface->files_lock);

	ret = wait_for_completion_killable(&board->add_done);
	if (ret)
		goto out_put;
	mutex_lock(&iface->files_lock);
	if (iface->dead || READ_ONCE(board->add_state) != KAL_ADD_ADDED) {
		mutex_unlock(&iface->files_lock);
		ret = -ENODEV;
		goto out_put;
	}
	kf->iface = iface;
	kf->board = board;
	kf->file = file;
	mutex_unlock(&iface->files_lock);

	context = iface->object;
	ret = kal_record->open(NULL, &context);
	if (ret < 0) {
		ret = kal_errno(ret);
		goto out_put;
	}
	kf->session = context;
	mutex_lock(&iface->files_lock);
	list_add(&kf->node, &iface->files);
	mutex_unlock(&iface->files_lock);
	file->private_data = kf;
	return nonseekable_open(inode, file);

out_put:
	/* The board's last reference may run the driver's delete. */
	kal_board_put(board);
	put_device(&iface->dev);
	module_put(kal_driver_owner);
	kfree(kf);
	return ret;
}

static int kal_release(struct inode *inode, struct file *file)
{
	struct kal_file *kf = file->private_data;
	struct kal_iface *iface = kf->iface;

	/*
	 * The device outlives its removal until this close (kal_device.c); a
	 * file is only ever open on a device whose add succeeded (kal_open).
	 */
	kal_record->close(kf->session);
	mutex_lock(&iface->files_lock);
	list_del(&kf->node);
	mutex_unlock(&iface->files_lock);
	kal_board_put(kf->board);
	put_device(&iface->dev);
	module_put(kal_driver_owner);
	kfree(kf);
	return 0;
}

static ssize_t kal_read(struct file *file, char __user *buffer, size_t count,
			loff_t *position)
{
	struct kal_file *kf = file->private_data;
	u64 transferred = 0;
	int ret;

	if (READ_ONCE(kf->iface->dead))
		return -ENODEV;
	ret = kal_record->read(kf->session, (void __force *)buffer, count, 0,
			       &transferred);
	if (ret < 0)
		return kal_errno(ret);
	return min_t(u64, transferred, count);
}

static ssize_t kal_write(struct file *file, const char __user *buffer,
			 size_t count, loff_t *position)
{
	struct kal_file *kf = file->private_data;
	u64 transferred = 0;
	int ret;

	if (READ_ONCE(kf->iface->dead))
		return -ENODEV;
	ret = kal_record->write(kf->session, (void __force *)buffer, count, 0,
				&transferred);
	if (ret < 0)
		return kal_errno(ret);
	return min_t(u64, transferred, count);
}

static long kal_ioctl(struct file *file, unsigned int code,
		      unsigned long argument)
{
	struct kal_file *kf = file->private_data;
	int ret;

	if (READ_ONCE(kf->iface->dead))
		return -ENODEV;
	ret = kal_record->io_control(kf->session, code, argument);
	if (ret >= 0)
		return 0;
	/*
	 * The dispatch answers not-supported only for a code it has no request
	 * for (a request's own refusals travel in its outbound record): the
	 * kernel's answer to an ioctl a device does not know is -ENOTTY.
	 */
	if (ret == KAL_ERR_NOT_SUPPORTED)
		return -ENOTTY;
	return kal_errno(ret);
}

/*
 * Under files_lock, so that a removal's revocation either sees this file's
 * map or this call sees the interface dead.
 */
static int kal_mmap(struct file *file, struct vm_area_struct *vma)
{
	struct kal_file *kf = file->private_data;
	int ret;

	mutex_lock(&kf->iface->files_lock);
	ret = kf->iface->dead ? -ENODEV : kal_usermap_mmap(kf->session, vma);
	mutex_unlock(&kf->iface->files_lock);
	return ret;
}

static const struct file_operations kal_fops = {
	.owner = THIS_MODULE,
	.open = kal_open,
	.release = kal_release,
	.read = kal_read,
	.write = kal_write,
	.unlocked_ioctl = kal_ioctl,
	.compat_ioctl = compat_ptr_ioctl,
	.mmap = kal_mmap,
};

/*
 * An interface's node is <name><n>. The driver numbers its interfaces in
 * the device's list, so two boards name theirs alike: n is the driver's
 * index when that is free, else the next free number above it. One board
 * keeps the names it always had; a second board's follow. Held from the
 * choice of a name until the device holding it is added; a leaf but for
 * the driver core's own locks.
 */
static DEFINE_MUTEX(kal_iface_name_lock);

static bool kal_iface_name_taken(const char *name)
{
	struct device *dev = class_find_device_by_name(kal_class, name);
	bool taken = dev;

	put_device(dev);
	return taken;
}

/* kal_iface_name_lock held. */
static int kal_iface_name(struct kal_iface *iface, const char *name, u32 index)
{
	u32 n;

	/* At most KAL_MINORS interfaces hold a name: one of these is free. */
	for (n = index; n - index <= KAL_MINORS; n++) {
		int err = dev_set_name(&iface->dev, "%s%u", name, n);

		if (err)
			return err;
		if (!kal_iface_name_taken(dev_name(&iface->dev)))
			return 0;
	}
	return -EBUSY;
}

/* Process context. The add event waits for notifyUserspaceAddEvent. */
void *nKIVKAL240_registerDeviceInterface(void *driverHandle, void *layerDevice,
					 const char *name, u32 index,
					 void *interfaceObject)
{
	struct kal_board *board = layerDevice;
	struct kal_iface *iface;
	int minor, err;

	if (!board || !board->dev || !name || !*name || strchr(name, '/'))
		return NULL;
	iface = kzalloc(sizeof(*iface), GFP_KERNEL);
	if (!iface)
		return NULL;
	minor = ida_alloc_max(&kal_minor_ida, KAL_MINORS - 1, GFP_KERNEL);
	if (minor < 0) {
		kfree(iface);
		return NULL;
	}
	iface->board = board;
	iface->object = interfaceObject;
	mutex_init(&iface->files_lock);
	INIT_LIST_HEAD(&iface->files);
	device_initialize(&iface->dev);
	iface->dev.class = kal_class;
	iface->dev.parent = board->dev;
	iface->dev.devt = MKDEV(MAJOR(kal_devt), minor);
	iface->dev.release = kal_iface_dev_release;
	dev_set_drvdata(&iface->dev, iface);
	dev_set_uevent_suppress(&iface->dev, 1);
	cdev_init(&iface->cdev, &kal_fops);
	iface->cdev.owner = THIS_MODULE;
	mutex_lock(&kal_iface_name_lock);
	err = kal_iface_name(iface, name, index);
	if (!err)
		err = cdev_device_add(&iface->cdev, &iface->dev);
	mutex_unlock(&kal_iface_name_lock);
	if (err) {
		/* The release frees the minor and the interface. */
		put_device(&iface->dev);
		return NULL;
	}
	mutex_lock(&board->lock);
	list_add_tail(&iface->node, &board->ifaces);
	mutex_unlock(&board->lock);
	kal_held_add(KAL_HELD_INTERFACES, 1);
	return iface;
}
EXPORT_SYMBOL_GPL(nKIVKAL240_registerDeviceInterface);

/*
 * Process context. Open files stay safe (see the top); their user maps are
 * revoked here.
 */
void nKIVKAL200_unregisterDeviceInterface(void *interfaceHandle)
{
	struct kal_iface *iface = interfaceHandle;
	struct kal_board *board;
	struct kal_file *kf;

	if (!iface)
		return;
	board = iface->board;
	mutex_lock(&board->lock);
	list_del_init(&iface->node);
	mutex_unlock(&board->lock);

	mutex_lock(&iface->files_lock);
	WRITE_ONCE(iface->dead, true);
	list_for_each_entry(kf, &iface->files, node)
		unmap_mapping_range(kf->file->f_mapping, 0, 0, 1);
	mutex_unlock(&iface->files_lock);

	if (iface->properties) {
		kal_property_release_dir(board, iface->properties);
		kobject_put(iface->properties);
		iface->properties = NULL;
	}
	cdev_device_del(&iface->cdev, &iface->dev);
	put_device(&iface->dev);
	kal_held_add(KAL_HELD_INTERFACES, -1);
}
EXPORT_SYMBOL_GPL(nKIVKAL200_unregisterDeviceInterface);

int nKIVKAL240_notifyUserspaceAddEvent(void *interfaceHandle)
{
	struct kal_iface *iface = interfaceHandle;

	if (!iface || READ_ONCE(iface->dead))
		return KAL_ERR_INVALID;
	dev_set_uevent_suppress(&iface->dev, 0);
	return kobject_uevent(&iface->dev.kobj, KOBJ_ADD) ? KAL_ERR_FAILURE : 0;
}
EXPORT_SYMBOL_GPL(nKIVKAL240_notifyUserspaceAddEvent);

struct kobject *kal_iface_properties(struct kal_iface *iface,
				     struct kal_board **board)
{
	*board = iface->board;
	if (!iface->properties && !READ_ONCE(iface->dead))
		iface->properties = kobject_create_and_add("properties",
							   &iface->dev.kobj);
	return iface->properties;
}

/* At removal: interfaces the driver left registered go now. */
void kal_iface_revoke_board(struct kal_board *board)
{
	struct kal_iface *iface;

	for (;;) {
		mutex_lock(&board->lock);
		iface = list_first_entry_or_null(&board->ifaces,
						 struct kal_iface, node);
		mutex_unlock(&board->lock);
		if (!iface)
			return;
		nKIVKAL200_unregisterDeviceInterface(iface);
	}
}

int kal_chrdev_init(void)
{
	return alloc_chrdev_region(&kal_devt, 0, KAL_MINORS, "vorlan");
}

void kal_chrdev_exit(void)
{
	unregister_chrdev_region(kal_devt, KAL_MINORS);
	ida_destroy(&kal_minor_ida);
}
