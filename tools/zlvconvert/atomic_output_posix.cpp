#include "atomic_output_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <utility>

#include "conversion_error.h"

namespace zelvane {

namespace {

namespace fs = std::filesystem;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { Reset(-1); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }
    void Reset(int fd) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closes now, reporting the result (close can report a late write error).
    int Close() { return ::close(std::exchange(m_fd, -1)); }

private:
    int m_fd;
};

// The named temporary file in progress, for the signal handler (a fixed
// buffer and flags: all a handler may touch), one at a time (g_namedLock).
// While a worker makes, renames or removes it (g_changing), a handler on
// another thread waits; once a handler has run (g_dying), none is made.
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

// ".zlv" and six letters or digits: short, so that a target name of the
// longest length a folder allows still leaves room for it.
constexpr char kNameCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kNameLength = 10;

std::string HiddenName(std::uint64_t draw) {
    std::string name = ".zlv";
    for (int i = 0; i < 6; ++i, draw /= sizeof kNameCharacters - 1)
        name += kNameCharacters[draw % (sizeof kNameCharacters - 1)];
    return name;
}

bool LooksLikeHiddenName(const char* name) {
    if (std::strlen(name) != kNameLength || std::strncmp(name, ".zlv", 4) != 0)
        return false;
    return std::all_of(name + 4, name + kNameLength,
                       [](char c) { return c != '\0' && std::strchr(kNameCharacters, c) != nullptr; });
}

// The named file a file system without unnamed files gets: a random name.
std::string RandomNameIn(const fs::path& folder) {
    static std::mt19937_64 random(std::random_device{}());
    return (folder / HiddenName(random())).native();
}

constexpr int kAttempts = 100;

// The named temporary file: registered with the signal handler while it
// exists, and removed by this object unless renamed into place.
class NamedTemporary {
public:
    NamedTemporary() : m_lock(g_namedLock) {}
    ~NamedTemporary() {
        if (!m_path.empty())
            Changing([&] {
                g_pendingExists = 0;
                return ::unlink(m_path.c_str());
            });
    }
    NamedTemporary(const NamedTemporary&) = delete;
    NamedTemporary& operator=(const NamedTemporary&) = delete;

    // Makes the file with make(path), which returns 0 or an errno value,
    // under the names pathFor(attempt) gives until one is free. Returns 0 or
    // an errno value.
    template <typename Make>
    int Create(const std::function<std::string(int)>& pathFor, Make make) {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            std::string path = pathFor(attempt);
            if (path.size() >= sizeof g_pendingPath)
                return ENAMETOOLONG;
            const int error = Changing([&] {
                const int made = g_dying ? EINTR : make(path);
                if (made == 0) {
                    std::memcpy(g_pendingPath, path.c_str(), path.size() + 1);
                    g_pendingExists = 1;
                }
                return made;
            });
            if (error != EEXIST) {
                m_path = error == 0 ? std::move(path) : std::string();
                return error;
            }
        }
        return EEXIST;
    }

    // Returns 0 or an errno value; on failure the file stays to be removed.
    int RenameOver(const fs::path& target) {
        const int error = Changing([&] {
            g_pendingExists = ::rename(m_path.c_str(), target.c_str()) != 0;
            return g_pendingExists ? errno : 0;
        });
        if (error == 0)
            m_path.clear();
        return error;
    }

private:
    // A step on the pending file: the handler cannot run on this thread
    // meanwhile (the signals are held back) and waits for it on any other.
    template <typename Step>
    static int Changing(Step step) {
        const sigset_t signals = CleanupSignals();
        sigset_t previous;
        ::pthread_sigmask(SIG_BLOCK, &signals, &previous);
        g_changing = 1;
        const int result = step();
        g_changing = 0;
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return result;
    }

    const std::lock_guard<std::mutex> m_lock;
    std::string m_path;
};

ConversionError WriteFailure(const fs::path& path, int error) {
    return ConversionError(WriteFailureText(path, std::strerror(error)));
}

// The folder an output goes into, "." for a bare name.
fs::path FolderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : "."; }

int WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else if (n == 0 || errno != EINTR)
            return n == 0 ? ENOSPC : errno;
    }
    return 0;
}

// Gives the unnamed file behind fd the name target. Returns 0 or an errno value.
int LinkUnnamed(int fd, const fs::path& target) {
    const std::string unnamed = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

enum class Target { Replaced, WrittenStraight, Folder };

// A device or a FIFO (after symlinks), or a name through /proc for a file
// this process has open (/dev/stdout, /dev/fd/1), is written straight to:
// a rename would replace the device's or the link's name. Any other symlink
// is replaced itself, never the file it points to.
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

}  // namespace

PosixAtomicOutput::PosixAtomicOutput(Staging staging) : m_staging(staging) {
    static std::once_flag installed;
    std::call_once(installed, InstallCleanupHandlers);
}

void PosixAtomicOutput::Write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    const Target target = KindOf(path);
    if (target == Target::Folder)
        throw WriteFailure(path, EISDIR);
    const fs::path folder = FolderOf(path);
    if (target == Target::Replaced)
        ClearLeftoversOnce(folder);
    FileDescriptor fd(target == Target::WrittenStraight ? ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC)
                      : m_staging == Staging::NamedOnly ? -1
                                                        : ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    // Where the file system has no unnamed files, a named temporary file, one
    // at a time. EISDIR: a kernel that does not know O_TMPFILE sees only O_DIRECTORY.
    std::optional<NamedTemporary> named;
    if (target == Target::Replaced && fd.Get() < 0 &&
        (m_staging == Staging::NamedOnly || errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        named.emplace();
        const auto randomName = [&](int) { return RandomNameIn(folder); };
        if (const int error = named->Create(randomName, [&](const std::string& name) {
                fd.Reset(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
                return fd.Get() < 0 ? errno : 0;
            }))
            throw WriteFailure(path, error);
    }
    if (fd.Get() < 0)
        throw WriteFailure(path, errno);
    // Held until the file is closed or this process ends, so that another
    // run clearing leftovers leaves a replacement still being put in place.
    if (!named && target == Target::Replaced)
        ::flock(fd.Get(), LOCK_EX);
    if (const int error = WriteAll(fd.Get(), bytes))
        throw WriteFailure(path, error);
    if (target == Target::WrittenStraight) {
        if (fd.Close() != 0)
            throw WriteFailure(path, errno);
        return;
    }
    if (::fsync(fd.Get()) != 0 || (named && fd.Close() != 0))
        throw WriteFailure(path, errno);
    // A new target gets the unnamed file's first name, so no temporary name
    // ever exists. An existing one is replaced by a rename, which needs a
    // name to move: a short temporary one, linked just before. Only a SIGKILL
    // (or a power cut) between the two calls leaves it.
    int error = named ? 0 : LinkUnnamed(fd.Get(), path);
    if (error == EEXIST) {
        struct stat info {};
        if (::fstat(fd.Get(), &info) != 0)
            throw WriteFailure(path, errno);
        const auto replacementName = [&](int attempt) {
            return (folder / ReplacementName(info.st_ino, static_cast<std::uint64_t>(info.st_size), attempt)).native();
        };
        named.emplace();
        error = named->Create(replacementName, [&](const std::string& name) { return LinkUnnamed(fd.Get(), name); });
    }
    if (error == 0 && named)
        error = named->RenameOver(path);
    if (error != 0)
        throw WriteFailure(path, error);
    const std::lock_guard<std::mutex> lock(m_foldersLock);
    if (std::find(m_folders.begin(), m_folders.end(), folder) == m_folders.end())
        m_folders.push_back(folder);
}

void PosixAtomicOutput::ClearLeftoversOnce(const fs::path& folder) {
    std::error_code error;
    fs::path key = fs::weakly_canonical(folder, error);
    if (error)
        key = folder;
    {
        const std::lock_guard<std::mutex> lock(m_foldersLock);
        if (std::find(m_cleared.begin(), m_cleared.end(), key) != m_cleared.end())
            return;
        m_cleared.push_back(key);
    }
    RemoveLeftoverReplacements(folder);
}

std::vector<std::string> PosixAtomicOutput::SyncFolders() {
    std::unique_lock<std::mutex> lock(m_foldersLock);
    const std::vector<fs::path> folders = std::exchange(m_folders, {});
    lock.unlock();
    std::vector<std::string> failures;
    for (const fs::path& folder : folders) {
        FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // File systems that cannot sync a folder say EINVAL.
        if (fd.Get() < 0 || (::fsync(fd.Get()) != 0 && errno != EINVAL))
            failures.push_back("cannot sync the folder " + folder.u8string() + " (" + std::strerror(errno) + ")");
    }
    return failures;
}

std::string ReplacementName(std::uint64_t inode, std::uint64_t sizeBytes, int attempt) {
    // FNV-1a over a fixed label and the three numbers: the same name in
    // every run and build, and one in 62^6 for anyone else's file.
    std::uint64_t hash = 0xcbf29ce484222325u;
    const auto mix = [&](std::uint64_t value) {
        for (int i = 0; i < 8; ++i, value >>= 8)
            hash = (hash ^ (value & 0xFF)) * 0x100000001b3u;
    };
    for (const char c : std::string("zlvconvert replacement"))
        mix(static_cast<unsigned char>(c));
    mix(inode);
    mix(sizeBytes);
    mix(static_cast<std::uint64_t>(attempt));
    return HiddenName(hash);
}

namespace {

bool IsOwnReplacementName(const char* name, const struct stat& info) {
    for (int attempt = 0; attempt < kAttempts; ++attempt)
        if (ReplacementName(info.st_ino, static_cast<std::uint64_t>(info.st_size), attempt) == name)
            return true;
    return false;
}

// Removes name from the folder dir when it is a leftover of ours.
bool RemoveIfLeftover(int dir, const char* name) {
    // Only a regular file is opened: opening a device or a FIFO can act.
    struct stat before {};
    if (::fstatat(dir, name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode))
        return false;
    FileDescriptor fd(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
        !IsOwnReplacementName(name, info))
        return false;
    // Locked: a run is about to rename it. Not lockable: unknown, kept.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    // Still the same file under that name (not renamed into place meanwhile).
    struct stat now {};
    if (::fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != info.st_ino || now.st_dev != info.st_dev)
        return false;
    return ::unlinkat(dir, name, 0) == 0;
}

}  // namespace

int RemoveLeftoverReplacements(const fs::path& folder) {
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(listing))
        if (LooksLikeHiddenName(entry->d_name) && RemoveIfLeftover(::dirfd(listing), entry->d_name))
            ++removed;
    ::closedir(listing);
    return removed;
}

}  // namespace zelvane
