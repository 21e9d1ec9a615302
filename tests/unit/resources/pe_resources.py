"""Reads the resources of a PE (Windows executable) file, as the loader finds them.

Follows the PE/COFF format description: DOS header -> PE signature -> COFF header ->
optional header (PE32 or PE32+) -> resource data directory -> the three-level resource
tree (type, name, language) -> data entries, whose RVAs are mapped to file offsets
through the section table.
"""

import struct

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24


class PeError(ValueError):
    pass


def _unpack(fmt, data, offset):
    if offset < 0 or offset + struct.calcsize(fmt) > len(data):
        raise PeError(f"truncated file: {struct.calcsize(fmt)} bytes at {offset}")
    return struct.unpack_from(fmt, data, offset)


def read_resources(data):
    """Returns a list of ((type, name, language), bytes) in directory order. Types and
    names are integers for numbered entries and strings for named ones."""
    if data[:2] != b"MZ":
        raise PeError("no DOS header")
    (pe_offset,) = _unpack("<I", data, 0x3C)
    if data[pe_offset : pe_offset + 4] != b"PE\0\0":
        raise PeError("no PE signature")
    _, sections, _, _, _, optional_size, _ = _unpack("<HHIIIHH", data, pe_offset + 4)
    optional = pe_offset + 24
    (magic,) = _unpack("<H", data, optional)
    directories = {0x10B: optional + 96, 0x20B: optional + 112}.get(magic)
    if directories is None:
        raise PeError(f"unknown optional header magic {magic:#x}")
    (count,) = _unpack("<I", data, directories - 4)
    if count <= 2:
        return []
    resource_rva, resource_size = _unpack("<II", data, directories + 2 * 8)
    if resource_rva == 0:
        return []

    table = []
    for i in range(sections):
        entry = optional + optional_size + 40 * i
        virtual_size, rva, raw_size, raw_offset = _unpack("<IIII", data, entry + 8)
        table.append((rva, max(virtual_size, raw_size), raw_offset, raw_size))

    def file_offset(address, length):
        for rva, size, raw_offset, raw_size in table:
            if rva <= address and address + length <= rva + size:
                if address - rva + length > raw_size:
                    raise PeError("resource data lies outside the file's section data")
                if raw_offset + address - rva + length > len(data):
                    raise PeError("truncated file: resource data cut off")
                return raw_offset + address - rva
        raise PeError(f"RVA {address:#x} is in no section")

    base = file_offset(resource_rva, resource_size)

    def name_of(field):
        if field & 0x80000000:
            (length,) = _unpack("<H", data, base + (field & 0x7FFFFFFF))
            start = base + (field & 0x7FFFFFFF) + 2
            return data[start : start + 2 * length].decode("utf-16-le")
        return field

    def directory(offset, depth):
        if depth > 3:
            raise PeError("resource tree deeper than three levels")
        _, _, _, _, named, numbered = _unpack("<IIHHHH", data, base + offset)
        for i in range(named + numbered):
            name, target = _unpack("<II", data, base + offset + 16 + 8 * i)
            if target & 0x80000000:
                for path, payload in directory(target & 0x7FFFFFFF, depth + 1):
                    yield (name_of(name),) + path, payload
            else:
                if depth != 3:
                    raise PeError("resource data entry above the language level")
                rva, size, _, _ = _unpack("<IIII", data, base + target)
                start = file_offset(rva, size)
                yield (name_of(name),), data[start : start + size]

    return list(directory(0, 1))


def read_version_block(data, offset=0):
    """One node of a version resource: returns (key, value bytes, children, end)."""
    length, value_length, kind = _unpack("<HHH", data, offset)
    if length < 6 or offset + length > len(data):
        raise PeError("version block length out of range")
    end = offset + length
    key_start = offset + 6
    key_end = key_start
    while data[key_end : key_end + 2] != b"\0\0":
        key_end += 2
        if key_end >= end:
            raise PeError("version block key not terminated")
    key = data[key_start:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if kind == 1 else value_length
    value = data[pos : pos + value_bytes]
    pos = (pos + value_bytes + 3) & ~3
    children = []
    while pos < end:
        child = read_version_block(data, pos)
        children.append(child)
        pos = (child[3] + 3) & ~3
    return key, value, children, end
