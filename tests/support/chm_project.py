"""What the help tests read of the help project and of a compiled .chm: the
project's [FILES] list and the compiled context map. Shared by
tests/help/check_help.py and tests/resources/check_resources.py."""
import struct


def hhp_files(hhp):
    """The [FILES] section of an .hhp project, in its order."""
    files, section = [], None
    with open(hhp, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                section = line.strip("[]").upper()
            elif section == "FILES" and line:
                files.append(line)
    return files


def context_map(ivb, strings):
    """Context id -> topic name, from a compiled #IVB and #STRINGS."""
    mapped = {}
    for at in range(4, len(ivb) - 7, 8):
        context, offset = struct.unpack_from("<II", ivb, at)
        end = strings.find(b"\0", offset)
        mapped[context] = strings[offset:end if end >= 0 else len(strings)].decode("utf-8", errors="replace")
    return mapped
