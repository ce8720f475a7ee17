#include "atomic_output_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <utility>

#include "picture_decoder.h"  // ConversionError

namespace zelvane {

namespace {

namespace fs = std::filesystem;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }
    // Closes now, reporting the result (close can report a late write error).
    int Close() { return ::close(std::exchange(m_fd, -1)); }

private:
    int m_fd;
};

// The named temporary file in progress, for the signal handler: a fixed
// buffer and flags, all that a handler may touch. Named temporary files are
// made one at a time (a NamedTemporary holds g_namedLock), so one buffer
// serves every worker. While a worker makes, renames or removes it
// (g_changing), a handler on another thread waits; once a handler has run
// (g_dying), no new one is made.
char g_pendingPath[PATH_MAX + 1];
volatile sig_atomic_t g_pendingExists = 0;
std::atomic<int> g_changing{0};
std::atomic<int> g_dying{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free flags");
std::mutex g_namedLock;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t CleanupSignals() {
    sigset_t signals;
    ::sigemptyset(&signals);
    for (const int signal : kCleanupSignals)
        ::sigaddset(&signals, signal);
    return signals;
}

extern "C" void RemovePendingTemporaryAndDie(int signal) {
    g_dying = 1;
    while (g_changing.load()) {
    }
    if (g_pendingExists)
        ::unlink(g_pendingPath);
    // SA_RESETHAND has restored the default action: the signal, raised
    // again, ends the process as it would have without this handler.
    ::raise(signal);
}

void InstallCleanupHandlers() {
    struct sigaction action {};
    action.sa_handler = RemovePendingTemporaryAndDie;
    action.sa_mask = CleanupSignals();
    action.sa_flags = SA_RESETHAND;
    for (const int signal : kCleanupSignals) {
        struct sigaction previous {};
        // nohup and background jobs ignore some of these; keep that.
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
}

// One step on the pending file: the handler cannot run on this thread
// meanwhile (the signals are held back) and waits for it on any other.
class PendingChange {
public:
    PendingChange() {
        const sigset_t signals = CleanupSignals();
        ::pthread_sigmask(SIG_BLOCK, &signals, &m_previous);
        g_changing = 1;
    }
    ~PendingChange() {
        g_changing = 0;
        ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    PendingChange(const PendingChange&) = delete;
    PendingChange& operator=(const PendingChange&) = delete;

private:
    sigset_t m_previous;
};

// ".zlv" and six random letters or digits in folder: short, so that a target
// name of the longest length a folder allows still leaves room for it.
std::string TemporaryNameIn(const fs::path& folder) {
    static const char kCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937_64 random(std::random_device{}());
    std::string name = ".zlv";
    for (int i = 0; i < 6; ++i)
        name += kCharacters[random() % (sizeof kCharacters - 1)];
    return (folder / name).native();
}

// The named temporary file: registered with the signal handler while it
// exists, and removed by this object unless renamed into place.
class NamedTemporary {
public:
    NamedTemporary() : m_lock(g_namedLock) {}
    ~NamedTemporary() {
        if (m_path.empty())
            return;
        const PendingChange change;
        ::unlink(m_path.c_str());
        g_pendingExists = 0;
    }
    NamedTemporary(const NamedTemporary&) = delete;
    NamedTemporary& operator=(const NamedTemporary&) = delete;

    // Makes the file with make(path), which returns 0 or an errno value,
    // under fresh random names until one is free. Returns 0 or an errno value.
    template <typename Make>
    int Create(const fs::path& folder, Make make) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string path = TemporaryNameIn(folder);
            if (path.size() >= sizeof g_pendingPath)
                return ENAMETOOLONG;
            const PendingChange change;
            const int error = g_dying ? EINTR : make(path);
            if (error == EEXIST)
                continue;
            if (error == 0) {
                std::memcpy(g_pendingPath, path.c_str(), path.size() + 1);
                g_pendingExists = 1;
                m_path = path;
            }
            return error;
        }
        return EEXIST;
    }

    // Returns 0 or an errno value; on failure the file stays to be removed.
    int RenameOver(const fs::path& target) {
        const PendingChange change;
        if (::rename(m_path.c_str(), target.c_str()) != 0)
            return errno;
        g_pendingExists = 0;
        m_path.clear();
        return 0;
    }

private:
    const std::lock_guard<std::mutex> m_lock;
    std::string m_path;
};

ConversionError WriteFailure(const fs::path& path, int error) {
    return ConversionError(WriteFailureText(path, std::strerror(error)));
}

// The folder an output goes into, "." for a bare name.
fs::path FolderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : "."; }

int WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

// Gives the unnamed file behind fd the name target. Returns 0 or an errno value.
int LinkUnnamed(int fd, const fs::path& target) {
    const std::string unnamed = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

enum class Target { Replaced, WrittenStraight, Folder };

// A folder is never replaced. Neither is a device or a FIFO (after
// symlinks), nor a name through /proc for a file this process has open
// (/dev/stdout, /dev/fd/1): renaming over them would replace the device's
// or the link's name, so they are written straight to. Any other symlink is
// replaced itself, never the file it points to.
Target KindOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return Target::Replaced;
    if (S_ISDIR(info.st_mode))
        return Target::Folder;
    if (!S_ISREG(info.st_mode))
        return Target::WrittenStraight;
    fs::path name = path;
    std::error_code error;
    for (int hops = 0; hops < 40 && !error; ++hops) {
        const fs::path folder = fs::canonical(FolderOf(name), error);
        if (!error && folder.native().rfind("/proc/", 0) == 0)
            return Target::WrittenStraight;
        const fs::path link = error ? fs::path() : fs::read_symlink(folder / name.filename(), error);
        name = link.is_absolute() ? link : folder / link;
    }
    return Target::Replaced;
}

void WriteStraight(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC));
    if (fd.Get() < 0)
        throw WriteFailure(path, errno);
    if (const int error = WriteAll(fd.Get(), bytes))
        throw WriteFailure(path, error);
    if (fd.Close() != 0)
        throw WriteFailure(path, errno);
}

// fd is an unnamed file in path's folder, written and synced. A target that
// does not exist yet gets the file's first name straight away, so no
// temporary name ever exists. One that does is replaced by a rename, which
// needs a name to move: the file is linked under a short temporary name and
// renamed over the target at once. Only a SIGKILL (or a power cut) in the
// few microseconds between those two calls leaves that name behind; SIGINT,
// SIGTERM and SIGHUP remove it.
void LinkIntoPlace(const FileDescriptor& fd, const fs::path& path) {
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) != 0 && errno == ENOENT) {
        const int error = LinkUnnamed(fd.Get(), path);
        if (error == 0)
            return;
        if (error != EEXIST)
            throw WriteFailure(path, error);
        // Another program made the target meanwhile: replace it as below.
    }
    NamedTemporary temporary;
    if (const int error = temporary.Create(FolderOf(path), [&](const std::string& name) { return LinkUnnamed(fd.Get(), name); }))
        throw WriteFailure(path, error);
    if (const int error = temporary.RenameOver(path))
        throw WriteFailure(path, error);
}

// Where the file system has no unnamed files: a named temporary file,
// written, synced, closed and renamed over the target, one at a time.
void PlaceThroughNamedTemporary(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    NamedTemporary temporary;
    int created = -1;
    if (const int error = temporary.Create(FolderOf(path), [&](const std::string& name) {
            created = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            return created < 0 ? errno : 0;
        }))
        throw WriteFailure(path, error);
    FileDescriptor fd(created);
    if (const int error = WriteAll(fd.Get(), bytes))
        throw WriteFailure(path, error);
    if (::fsync(fd.Get()) != 0 || fd.Close() != 0)
        throw WriteFailure(path, errno);
    if (const int error = temporary.RenameOver(path))
        throw WriteFailure(path, error);
}

}  // namespace

PosixAtomicOutput::PosixAtomicOutput(Staging staging) : m_staging(staging) {
    static std::once_flag installed;
    std::call_once(installed, InstallCleanupHandlers);
}

void PosixAtomicOutput::Write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    switch (KindOf(path)) {
    case Target::Folder: throw WriteFailure(path, EISDIR);
    case Target::WrittenStraight: return WriteStraight(path, bytes);
    case Target::Replaced: break;
    }
    const fs::path folder = FolderOf(path);
    FileDescriptor fd(m_staging == Staging::NamedOnly ? -1 : ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    // EISDIR: a kernel that does not know O_TMPFILE sees only O_DIRECTORY.
    if (fd.Get() < 0 && (m_staging == Staging::NamedOnly || errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        PlaceThroughNamedTemporary(path, bytes);
    } else {
        if (fd.Get() < 0)
            throw WriteFailure(path, errno);
        if (const int error = WriteAll(fd.Get(), bytes))
            throw WriteFailure(path, error);
        if (::fsync(fd.Get()) != 0)
            throw WriteFailure(path, errno);
        LinkIntoPlace(fd, path);
    }
    const std::lock_guard<std::mutex> lock(m_foldersLock);
    if (std::find(m_folders.begin(), m_folders.end(), folder) == m_folders.end())
        m_folders.push_back(folder);
}

std::vector<std::string> PosixAtomicOutput::SyncFolders() {
    std::vector<fs::path> folders;
    {
        const std::lock_guard<std::mutex> lock(m_foldersLock);
        folders.swap(m_folders);
    }
    std::vector<std::string> failures;
    for (const fs::path& folder : folders) {
        FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // File systems that cannot sync a folder say EINVAL.
        if (fd.Get() < 0 || (::fsync(fd.Get()) != 0 && errno != EINVAL))
            failures.push_back("cannot sync the folder " + folder.u8string() + " (" + std::strerror(errno) + ")");
    }
    return failures;
}

}  // namespace zelvane
