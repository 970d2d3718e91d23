"""A folder its user cannot write to, root too, without a mount namespace
(root under a container engine's seccomp gets none): the folder's mode
takes writing away (0555), and root's command runs without
CAP_DAC_OVERRIDE, the capability that lets it write anywhere (setpriv,
util-linux's); a user who is not root runs it as it is."""
import os

# The capability dropped from what the command may hold and pass on.
DROPPED = ["setpriv", "--inh-caps=-dac_override", "--bounding-set=-dac_override", "--"]


def unwritable_for(command):
    """COMMAND as one whom a folder of mode 0555 stops."""
    return (DROPPED if os.getuid() == 0 else []) + list(command)
