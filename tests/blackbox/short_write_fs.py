"""A file system of one folder whose writes each take only part of what they
are given, as a network or user-space file system may: a write of a whole
line then becomes several, and the lines of processes appending at the same
time mix unless something keeps them apart. The bytes of one append are
whole in the log only if the appenders lock the file.

It speaks the kernel's user-space file system protocol itself (Linux, root,
/dev/fuse), so that it needs no library: the few requests a program opening,
locking, appending to and truncating one file sends, the rest refused.

    with ShortWriteFolder(mount_point).mount():
        ...  # files made in mount_point, in memory, gone with the mount
"""

import ctypes
import errno
import os
import stat
import struct
import threading
import time

LOOKUP, FORGET, GETATTR, SETATTR = 1, 2, 3, 4
OPEN, READ, WRITE, RELEASE = 14, 15, 16, 18
FLUSH, INIT, CREATE, INTERRUPT, DESTROY, BATCH_FORGET = 25, 26, 35, 36, 38, 42
NO_REPLY = (FORGET, INTERRUPT, BATCH_FORGET)

ROOT = 1
IN_HEADER = struct.Struct("<IIQQIIII")  # length, opcode, unique, node, uid, gid, pid, pad
OUT_HEADER = struct.Struct("<IiQ")  # length, error, unique
ATTR = struct.Struct("<QQQQQQIIIIIIIIII")
WRITE_IN = struct.Struct("<QQIIQII")  # fh, offset, size, write flags, lock owner, flags, pad
SETATTR_SIZE = 1 << 3  # FATTR_SIZE
MAX_WRITE = 1 << 16
MNT_DETACH = 2
LIBC = ctypes.CDLL(None, use_errno=True)


class ShortWriteFolder:
    """Mounted on mount_point by mount(), until the block it is used in
    ends. Each write takes at most piece bytes and is answered after pause
    seconds, so that another process's write can come in between the
    pieces of one append."""

    def __init__(self, mount_point, piece=200, pause=0.0005):
        self.mount_point = str(mount_point)
        self.piece = piece
        self.pause = pause
        self.files = {}  # name -> [node, mode, bytearray]
        self.names = {}  # node -> name
        self.device = None
        self.thread = None

    def mount(self):
        """Mounts it: self, or OSError when this machine cannot."""
        self.device = os.open("/dev/fuse", os.O_RDWR | os.O_CLOEXEC)
        options = "fd=%d,rootmode=40755,user_id=0,group_id=0,allow_other" % self.device
        if LIBC.mount(b"short-writes", self.mount_point.encode(), b"fuse.short-writes", 0,
                      options.encode()) != 0:
            error = ctypes.get_errno()
            os.close(self.device)
            raise OSError(error, "mounting a user-space file system: " + os.strerror(error))
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()
        return self

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        LIBC.umount2(self.mount_point.encode(), MNT_DETACH)
        self.thread.join(timeout=10)
        os.close(self.device)

    def serve(self):
        while True:
            try:
                request = os.read(self.device, MAX_WRITE + 4096)
            except OSError as error:
                if error.errno in (errno.EINTR, errno.ENOENT, errno.EAGAIN):
                    continue  # an interrupted or withdrawn request
                return  # ENODEV: unmounted
            length, opcode, unique, node, _, _, _, _ = IN_HEADER.unpack_from(request)
            body = request[IN_HEADER.size:length]
            if opcode in NO_REPLY:
                continue
            error, reply = self.answer(opcode, node, body)
            try:
                os.write(self.device, OUT_HEADER.pack(OUT_HEADER.size + len(reply), -error,
                                                      unique) + reply)
            except OSError:
                pass  # the request was withdrawn meanwhile
            if opcode == DESTROY:
                return

    def attr(self, node):
        if node == ROOT:
            mode, size = stat.S_IFDIR | 0o755, 0
        else:
            _, mode, data = self.files[self.names[node]]
            mode, size = stat.S_IFREG | mode, len(data)
        now = int(time.time())
        # ino, size, blocks, atime, mtime, ctime, their ns, mode, nlink,
        # uid, gid, rdev, blksize, flags
        return ATTR.pack(node, size, (size + 511) // 512, now, now, now, 0, 0, 0, mode, 1, 0, 0,
                         0, 4096, 0)

    def entry(self, node):
        # node, generation, entry and attribute validity (none: always asked)
        return struct.pack("<QQQQII", node, 0, 0, 0, 0, 0) + self.attr(node)

    def answer(self, opcode, node, body):
        """(error number, reply body) of one request."""
        if opcode == INIT:
            major, minor = struct.unpack_from("<II", body)
            # major, minor, readahead, flags, background, congestion,
            # max write, time granularity, max pages, alignment, flags2
            return 0, struct.pack("<IIIIHHIIHHI7I", 7, min(minor, 31), 0, 0, 16, 12, MAX_WRITE,
                                  1, 0, 0, 0, *([0] * 7))
        if opcode == LOOKUP:
            name = body.rstrip(b"\0")
            if node != ROOT or name not in self.files:
                return errno.ENOENT, b""
            return 0, self.entry(self.files[name][0])
        if opcode == CREATE:
            flags, mode = struct.unpack_from("<II", body)
            name = body[16:].rstrip(b"\0")
            if name not in self.files:
                new = len(self.names) + 2
                self.files[name] = [new, mode & 0o777, bytearray()]
                self.names[new] = name
            elif flags & os.O_EXCL:
                return errno.EEXIST, b""
            return 0, self.entry(self.files[name][0]) + struct.pack("<QII", 0, 0, 0)
        if opcode in (GETATTR, SETATTR):
            if opcode == SETATTR:
                valid, = struct.unpack_from("<I", body)
                if valid & SETATTR_SIZE and node != ROOT:
                    size, = struct.unpack_from("<Q", body, 16)
                    data = self.files[self.names[node]][2]
                    del data[size:]
                    data.extend(bytes(size - len(data)))
            return 0, struct.pack("<QII", 0, 0, 0) + self.attr(node)
        if opcode == OPEN:
            return (errno.EISDIR, b"") if node == ROOT else (0, struct.pack("<QII", 0, 0, 0))
        if opcode == WRITE:
            _, offset, size, _, _, _, _ = WRITE_IN.unpack_from(body)
            taken = min(size, self.piece)
            data = self.files[self.names[node]][2]
            data.extend(bytes(max(0, offset - len(data))))
            data[offset:offset + taken] = body[WRITE_IN.size:WRITE_IN.size + taken]
            time.sleep(self.pause)
            return 0, struct.pack("<II", taken, 0)
        if opcode == READ:
            _, offset, size = struct.unpack_from("<QQI", body)
            return 0, bytes(self.files[self.names[node]][2][offset:offset + size])
        if opcode in (FLUSH, RELEASE, DESTROY):
            return 0, b""
        return errno.ENOSYS, b""


def mount_for_test(test, mount_point):
    """A ShortWriteFolder made and mounted on mount_point (a new folder) for
    a test: use it in a with block. The test is failed or skipped, as
    missing_fixture.py decides, where this machine cannot mount one."""
    from missing_fixture import fixture_missing
    if os.geteuid() != 0 or not os.path.exists("/dev/fuse"):
        fixture_missing(test, "a user-space file system needs root and /dev/fuse")
    os.mkdir(mount_point)
    try:
        return ShortWriteFolder(mount_point).mount()
    except OSError as error:
        fixture_missing(test, str(error))
        raise
