#!/usr/bin/env python3
"""tovra-desktop.exe read back as the Windows loader reads it: a 64-bit (PE32+, x86-64)
GUI program whose imports are system DLLs only, so it runs on a clean Windows with just
WebView2Loader.dll beside it (loaded at run time, not imported).
Usage: test_pe_program.py EXE"""

import struct
import sys
import unittest

EXE = None  # set from the command line
MACHINE_AMD64 = 0x8664
PE32_PLUS = 0x20B
SUBSYSTEM_WINDOWS_GUI = 2
# DLLs that every Windows 10 and 11 installation has in its system folder.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "ole32.dll", "oleaut32.dll",
               "shell32.dll", "advapi32.dll", "ws2_32.dll", "bcrypt.dll", "msvcrt.dll",
               "shlwapi.dll", "uuid.dll", "comctl32.dll", "shcore.dll", "dwmapi.dll"}


class Program:
    def __init__(self, data):
        self.data = data
        (pe,) = struct.unpack_from("<I", data, 0x3C)
        assert data[pe:pe + 4] == b"PE\0\0", "no PE signature"
        self.machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        (self.magic,) = struct.unpack_from("<H", data, optional)
        (self.subsystem,) = struct.unpack_from("<H", data, optional + 68)
        directories = optional + 112
        self.import_rva, _ = struct.unpack_from("<II", data, directories + 8)
        self.sections = []
        for i in range(sections):
            entry = optional + optional_size + 40 * i
            size, rva, raw_size, raw = struct.unpack_from("<IIII", data, entry + 8)
            self.sections.append((rva, max(size, raw_size), raw))

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"RVA {rva:#x} is in no section")

    def c_string(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("ascii")

    def imported_dlls(self):
        names = []
        at = self.offset(self.import_rva)
        while True:
            lookup, _, _, name, thunks = struct.unpack_from("<IIIII", self.data, at)
            if not (lookup or name or thunks):
                return names
            names.append(self.c_string(name))
            at += 20


class ProgramFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(EXE, "rb") as f:
            cls.program = Program(f.read())

    def test_64_bit_gui_program(self):
        self.assertEqual(self.program.machine, MACHINE_AMD64)
        self.assertEqual(self.program.magic, PE32_PLUS)
        self.assertEqual(self.program.subsystem, SUBSYSTEM_WINDOWS_GUI)

    def test_imports_only_system_dlls(self):
        dlls = [name.lower() for name in self.program.imported_dlls()]
        self.assertIn("kernel32.dll", dlls)
        self.assertEqual(sorted(set(dlls) - SYSTEM_DLLS), [],
                         "needs DLLs a clean Windows lacks (a compiler runtime, the loader)")


if __name__ == "__main__":
    EXE = sys.argv.pop(1)
    unittest.main()
