#include "atomic_output_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "conversion_error.h"

namespace zelvane {

namespace {

// An owned file descriptor.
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
    // Hands the descriptor over to the caller, who closes it.
    int Release() { return std::exchange(m_fd, -1); }
    // Closes now, reporting the result (close can report a late write error).
    int Close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd);
    }

private:
    int m_fd;
};

// The named temporary file in progress, for the signal handler. A fixed
// buffer and a flag: nothing else may be touched from a handler.
char g_pendingPath[PATH_MAX + 1];
volatile sig_atomic_t g_pendingExists = 0;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemovePendingTemporaryAndDie(int signal) {
    if (g_pendingExists)
        ::unlink(g_pendingPath);
    // SA_RESETHAND has restored the default action: the signal, raised
    // again, ends the process as it would have without this handler.
    ::raise(signal);
}

void InstallCleanupHandlers() {
    struct sigaction action {};
    action.sa_handler = RemovePendingTemporaryAndDie;
    ::sigemptyset(&action.sa_mask);
    for (const int signal : kCleanupSignals)
        ::sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESETHAND;
    for (const int signal : kCleanupSignals) {
        struct sigaction previous {};
        // nohup and background jobs ignore some of these; keep that.
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
}

// Holds back the cleanup signals while a temporary file is created or put
// in place, so the handler never sees a file that exists but is not yet
// registered, or one registered that is already gone.
class CleanupSignalsHeld {
public:
    CleanupSignalsHeld() {
        sigset_t held;
        ::sigemptyset(&held);
        for (const int signal : kCleanupSignals)
            ::sigaddset(&held, signal);
        ::pthread_sigmask(SIG_BLOCK, &held, &m_previous);
    }
    ~CleanupSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
    CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

private:
    sigset_t m_previous;
};

std::uint64_t RandomSeed() {
    std::uint64_t seed = 0;
    if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed))
        seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (static_cast<std::uint64_t>(::getpid()) << 32);
    return seed;
}

// ".zlv" and six random letters or digits in folder: short, so that a target
// name of the longest length a folder allows still leaves room for it.
std::string TemporaryNameIn(const std::filesystem::path& folder) {
    static const char kCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937_64 random(RandomSeed());
    std::string name = ".zlv";
    for (int i = 0; i < 6; ++i)
        name += kCharacters[random() % (sizeof kCharacters - 1)];
    return (folder / name).native();
}

// The process's one named temporary file: registered with the signal
// handler while it exists, and removed by this object unless it has been
// renamed into place.
class NamedTemporary {
public:
    NamedTemporary() = default;
    ~NamedTemporary() { Discard(); }
    NamedTemporary(const NamedTemporary&) = delete;
    NamedTemporary& operator=(const NamedTemporary&) = delete;

    // Makes the file with make(path), which returns 0 or an errno value,
    // under fresh random names until one is free. Returns 0 or an errno value.
    template <typename Make>
    int Create(const std::filesystem::path& folder, Make make) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string path = TemporaryNameIn(folder);
            if (path.size() >= sizeof g_pendingPath)
                return ENAMETOOLONG;
            const CleanupSignalsHeld held;
            const int error = make(path);
            if (error == EEXIST)
                continue;
            if (error != 0)
                return error;
            std::memcpy(g_pendingPath, path.c_str(), path.size() + 1);
            g_pendingExists = 1;
            m_path = path;
            return 0;
        }
        return EEXIST;
    }

    // Returns 0 or an errno value; on failure the file stays for Discard.
    int RenameOver(const std::filesystem::path& target) {
        const CleanupSignalsHeld held;
        if (::rename(m_path.c_str(), target.c_str()) != 0)
            return errno;
        Forget();
        return 0;
    }

    void Discard() {
        if (m_path.empty())
            return;
        const CleanupSignalsHeld held;
        ::unlink(m_path.c_str());
        Forget();
    }

private:
    void Forget() {
        g_pendingExists = 0;
        m_path.clear();
    }

    std::string m_path;
};

ConversionError WriteFailure(const std::filesystem::path& path, int error) {
    return ConversionError(WriteFailureText(path, std::strerror(error)));
}

// The folder an output goes into, "." for a bare name.
std::filesystem::path FolderOf(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : ".";
}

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
int LinkUnnamed(int fd, const std::filesystem::path& target) {
    char procPath[48];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, procPath, AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    const int error = errno;
    if (error == EEXIST)
        return error;
    // Without /proc, AT_EMPTY_PATH does the same for a process allowed it.
    if (::linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    return error;
}

// The new name (or the rename) survives a power cut only once the folder
// is on disk too. File systems that cannot sync a folder say EINVAL.
void SyncFolderOf(const std::filesystem::path& path) {
    FileDescriptor folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0 || (::fsync(folder.Get()) != 0 && errno != EINVAL))
        throw WriteFailure(path, errno);
}

// A folder, a device or a FIFO is not replaced by an output. A symlink is:
// the rename replaces the link itself, never the file it points to.
void RefuseIrreplaceable(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::is_directory(path, error))
        throw WriteFailure(path, EISDIR);
    const fs::file_status link = fs::symlink_status(path, error);
    if (fs::exists(link) && !fs::is_regular_file(link) && !fs::is_symlink(link))
        throw ConversionError(WriteFailureText(path, "not a regular file"));
}

// fd is an unnamed file in path's folder, written and synced. A target that
// does not exist yet gets the file's first name straight away, so no
// temporary name ever exists. One that does is replaced by a rename, which
// needs a name to move: the file is linked under a short temporary name and
// renamed over the target at once. Only a SIGKILL (or a power cut) in the
// few microseconds between those two calls leaves that name behind; SIGINT,
// SIGTERM and SIGHUP remove it. The folder is not synced here.
void LinkIntoPlace(const FileDescriptor& fd, const std::filesystem::path& path) {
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

void PlaceUnnamed(FileDescriptor& fd, const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    if (const int error = WriteAll(fd.Get(), bytes))
        throw WriteFailure(path, error);
    if (::fsync(fd.Get()) != 0)
        throw WriteFailure(path, errno);
    LinkIntoPlace(fd, path);
    SyncFolderOf(path);
}

// Where the file system has no unnamed files: a named temporary file,
// written, synced, closed and renamed over the target.
void PlaceThroughNamedTemporary(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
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
    SyncFolderOf(path);
}

bool LacksUnnamedFiles(int error) {
    // EISDIR: a kernel that does not know O_TMPFILE sees only O_DIRECTORY.
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// An output written to an unnamed file beside its target, not yet synced.
class UnnamedStagedFile final : public StagedFile {
public:
    UnnamedStagedFile(const std::filesystem::path& path, int fd) : StagedFile(path), fd(fd) {}
    FileDescriptor fd;
};

bool SyncEachFile() {
    const char* setting = std::getenv("ZELVANE_SYNC_EACH_FILE");
    return setting && std::strcmp(setting, "1") == 0;
}

// The folders of a group's files, each opened once: syncfs on one of them
// writes out its whole file system, and each is fsynced once its new names
// are in it.
class GroupFolders {
public:
    // Returns 0 or an errno value.
    int Open(const std::filesystem::path& path) {
        const std::filesystem::path folder = FolderOf(path);
        for (const Folder& known : m_folders)
            if (known.name == folder)
                return 0;
        Folder opened{folder, std::make_unique<FileDescriptor>(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))};
        struct stat info {};
        if (opened.fd->Get() < 0 || ::fstat(opened.fd->Get(), &info) != 0)
            return errno;
        opened.device = info.st_dev;
        m_folders.push_back(std::move(opened));
        return 0;
    }

    // One syncfs per file system; the errno value by folder, 0 for success.
    void SyncFileSystems() {
        for (std::size_t i = 0; i < m_folders.size(); ++i) {
            const auto same = std::find_if(m_folders.begin(), m_folders.begin() + static_cast<std::ptrdiff_t>(i),
                                           [&](const Folder& f) { return f.device == m_folders[i].device; });
            if (same != m_folders.begin() + static_cast<std::ptrdiff_t>(i))
                m_folders[i].error = same->error;
            else if (::syncfs(m_folders[i].fd->Get()) != 0)
                m_folders[i].error = errno;
        }
    }

    int ErrorFor(const std::filesystem::path& path) const { return Find(path).error; }

    // After the new names: each folder on disk, errors kept by folder.
    void SyncFolders() {
        for (Folder& folder : m_folders)
            if (folder.error == 0 && ::fsync(folder.fd->Get()) != 0 && errno != EINVAL)
                folder.error = errno;
    }

private:
    struct Folder {
        std::filesystem::path name;
        std::unique_ptr<FileDescriptor> fd;
        dev_t device = 0;
        int error = 0;
    };

    const Folder& Find(const std::filesystem::path& path) const {
        const std::filesystem::path folder = FolderOf(path);
        return *std::find_if(m_folders.begin(), m_folders.end(), [&](const Folder& f) { return f.name == folder; });
    }

    std::vector<Folder> m_folders;
};

}  // namespace

PosixAtomicOutput::PosixAtomicOutput(Staging staging) : m_staging(staging) {
    static std::once_flag installed;
    std::call_once(installed, InstallCleanupHandlers);
}

void PosixAtomicOutput::Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    RefuseIrreplaceable(path);
    if (m_staging == Staging::UnnamedWherePossible) {
        FileDescriptor fd(::open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (fd.Get() >= 0)
            return PlaceUnnamed(fd, path, bytes);
        if (!LacksUnnamedFiles(errno))
            throw WriteFailure(path, errno);
    }
    PlaceThroughNamedTemporary(path, bytes);
}

std::unique_ptr<StagedFile> PosixAtomicOutput::Stage(const std::filesystem::path& path, std::vector<std::uint8_t> bytes) {
    RefuseIrreplaceable(path);
    if (m_staging == Staging::NamedOnly || SyncEachFile())
        return AtomicOutput::Stage(path, std::move(bytes));
    FileDescriptor fd(::open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (fd.Get() < 0) {
        // Named temporary files are made one at a time, as the group commits.
        if (LacksUnnamedFiles(errno))
            return AtomicOutput::Stage(path, std::move(bytes));
        throw WriteFailure(path, errno);
    }
    if (const int error = WriteAll(fd.Get(), bytes))
        throw WriteFailure(path, error);
    return std::make_unique<UnnamedStagedFile>(path, fd.Release());
}

std::vector<std::string> PosixAtomicOutput::CommitGroup(std::vector<std::unique_ptr<StagedFile>>& files) {
    std::vector<std::string> failures(files.size());
    std::vector<std::unique_ptr<StagedFile>> inMemory;
    std::vector<std::size_t> inMemoryAt;
    GroupFolders folders;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!dynamic_cast<UnnamedStagedFile*>(files[i].get())) {
            inMemory.push_back(std::move(files[i]));
            inMemoryAt.push_back(i);
        } else if (const int error = folders.Open(files[i]->Path())) {
            failures[i] = WriteFailure(files[i]->Path(), error).what();
            files[i].reset();
        }
    }
    folders.SyncFileSystems();
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto* staged = dynamic_cast<UnnamedStagedFile*>(files[i].get());
        if (!staged)
            continue;
        try {
            if (const int error = folders.ErrorFor(staged->Path()))
                throw WriteFailure(staged->Path(), error);
            LinkIntoPlace(staged->fd, staged->Path());
        } catch (const ConversionError& e) {
            failures[i] = e.what();
        }
    }
    folders.SyncFolders();
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i] && failures[i].empty())
            if (const int error = folders.ErrorFor(files[i]->Path()))
                failures[i] = WriteFailure(files[i]->Path(), error).what();
        files[i].reset();
    }
    const std::vector<std::string> written = AtomicOutput::CommitGroup(inMemory);
    for (std::size_t k = 0; k < written.size(); ++k)
        failures[inMemoryAt[k]] = written[k];
    return failures;
}


}  // namespace zelvane
