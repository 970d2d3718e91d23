#!/usr/bin/env python3
"""Checks what a kernel with call-depth tracking needs of an object its
objtool annotated (--hacks=skylake: the .call_sites section): every direct
call the loader will patch that lands in the object itself lands on a
function with 16 single-byte nops (0x90) before it. The loader
(arch/x86/kernel/callthunks.c, patch_dest) writes the call-depth
accounting into that padding and sends the call there; it finds anything
but 0x90 there "Invalid padding area" and leaves the call unaccounted.
Calls out of the object are the kernel's to pad.
Usage: tools/checkCallPadding.py OBJECT"""
import struct
import sys

PADDING = 16
NOP = 0x90
R_X86_64_PC32, R_X86_64_PLT32 = 2, 4


def main(path):
    data = open(path, "rb").read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        sys.exit(f"{path}: not a little-endian 64-bit ELF object")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    sections = []
    for index in range(shnum):
        name, kind, _flags, _addr, offset, size, link, info, _align, _entsize = struct.unpack_from(
            "<IIQQQQIIQQ", data, shoff + index * shentsize)
        sections.append({"name": name, "type": kind, "offset": offset, "size": size, "link": link, "info": info})

    def string(table, at):
        start = sections[table]["offset"] + at
        return data[start:data.index(b"\0", start)].decode()

    for section in sections:
        section["name"] = string(shstrndx, section["name"])
    by_name = {section["name"]: index for index, section in enumerate(sections)}
    symtab = next(section for section in sections if section["type"] == 2)
    symbols = []
    for index in range(symtab["size"] // 24):
        name, _info, _other, shndx, value, _size = struct.unpack_from("<IBBHQQ", data, symtab["offset"] + 24 * index)
        symbols.append((string(symtab["link"], name) if name else "", shndx, value))

    def relocations(target):
        """The RELA entries that apply to section `target`: offset -> (symbol, type, addend)."""
        found = {}
        for section in sections:
            if section["type"] == 4 and section["info"] == target:
                for index in range(section["size"] // 24):
                    offset, info, addend = struct.unpack_from("<QQq", data, section["offset"] + 24 * index)
                    found[offset] = (info >> 32, info & 0xFFFFFFFF, addend)
        return found

    if ".call_sites" not in by_name:
        sys.exit(f"{path}: no .call_sites section (not annotated by an objtool with call-depth tracking)")
    text_relocations = {}
    checked, bad = 0, []
    for slot, (symbol, kind, addend) in sorted(relocations(by_name[".call_sites"]).items()):
        _name, shndx, value = symbols[symbol]
        site = value + addend
        if shndx not in text_relocations:
            text_relocations[shndx] = relocations(shndx)
        text = sections[shndx]
        if data[text["offset"] + site] != 0xE8:
            continue  # not a call any more: the loader skips it too
        call = text_relocations[shndx].get(site + 1)
        if call is None:
            # The partial link resolved a call within its section.
            displacement, = struct.unpack_from("<i", data, text["offset"] + site + 1)
            callee_name, callee_section, callee_value = "", shndx, 0
            destination = site + 5 + displacement
        elif call[1] in (R_X86_64_PC32, R_X86_64_PLT32):
            callee_name, callee_section, callee_value = symbols[call[0]]
            if callee_section == 0 or callee_section >= 0xFF00:
                continue  # out of the object
            destination = callee_value + call[2] + 4
        else:
            bad.append(f"{text['name']}+{site:#x}: a call whose relocation the loader cannot follow")
            continue
        checked += 1
        start = sections[callee_section]["offset"] + destination - PADDING
        if destination < PADDING or data[start:start + PADDING] != bytes([NOP]) * PADDING:
            where = callee_name or sections[callee_section]["name"]
            bad.append(f"{text['name']}+{site:#x} calls {where}+{destination - callee_value:#x}, "
                       f"not padded with {PADDING} nops: {data[max(start, 0):start + PADDING].hex()}")
    if bad:
        print(f"{path}: {len(bad)} of the object's {checked} call(s) to itself land without {PADDING} bytes of nops before them:")
        for line in bad[:10]:
            print("  " + line)
        return 1
    print(f"{path}: each of the object's {checked} call(s) to itself lands after {PADDING} bytes of nops")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
