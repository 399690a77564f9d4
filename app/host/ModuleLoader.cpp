#include "app/host/ModuleLoader.h"

#include "base/AtomicFile.h"
#include "base/Folders.h"
#include "base/Lines.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <link.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>
#include <utility>

namespace muralo::host {

namespace {

// The executable code of every loaded module, for a crash in it outside any call into it (its widgets' events,
// its timers, its own threads): a fixed table that the crash handler reads without a lock.
struct CodeRange {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<const char*> module{nullptr};
};
CodeRange g_moduleCode[64];

void RegisterCode(void* handle, const char* module) {
    link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return;
    struct Search {
        ElfW(Addr) base;
        std::uintptr_t begin = UINTPTR_MAX;
        std::uintptr_t end = 0;
    } search{map->l_addr};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* found = static_cast<Search*>(data);
            if (info->dlpi_addr != found->base)
                return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X))
                    continue;
                found->begin = std::min<std::uintptr_t>(found->begin, info->dlpi_addr + segment.p_vaddr);
                found->end = std::max<std::uintptr_t>(found->end, info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
            }
            return 1;
        },
        &search);
    if (search.begin >= search.end)
        return;
    // Modules are loaded and unloaded on the GUI thread only; the module is written last, as the handler reads it
    // first.
    for (CodeRange& range : g_moduleCode)
        if (!range.module.load()) {
            range.begin = search.begin;
            range.end = search.end;
            range.module = module;
            return;
        }
}

void UnregisterCode(const char* module) {
    for (CodeRange& range : g_moduleCode)
        if (range.module.load() == module) {
            range.module = nullptr;
            range.end = 0;
            range.begin = 0;
        }
}

// The module whose code holds address, or nullptr. Async-signal-safe.
const char* ModuleAt(std::uintptr_t address) {
    for (const CodeRange& range : g_moduleCode) {
        const char* module = range.module.load();
        if (module && address >= range.begin.load() && address < range.end.load())
            return module;
    }
    return nullptr;
}

// The name the dynamic loader is given for the file behind fd: it opens that very file, whatever its path
// names by now.
std::string DescriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

std::unique_ptr<Library> Library::Open(const std::string& path, std::string* error) {
    std::string why;
    Fd file = OpenModuleFile(path, &why);
    if (!file.Valid()) {
        if (error)
            *error = why;
        return nullptr;
    }
    return Load(std::move(file), path, error);
}

std::unique_ptr<Library> Library::Load(Fd file, const std::string& path, std::string* error) {
    const std::string name = DescriptorPath(file.Get());
    ::dlerror();
    void* handle = nullptr;
    {
        // Loading runs the module's constructors.
        const ModuleCallScope inside(path.c_str());
        handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!handle) {
        const char* reason = ::dlerror();
        std::string text = reason ? reason : "not a loadable library";
        // The loader names the descriptor; the user knows the file.
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + path.size()))
            text.replace(at, name.size(), path);
        if (error)
            *error = text;
        return nullptr;
    }
    auto library = std::unique_ptr<Library>(new Library(handle, path, std::move(file)));
    RegisterCode(handle, library->m_path.c_str());
    return library;
}

Library::~Library() {
    UnregisterCode(m_path.c_str());
    ::dlclose(m_handle);
    // The same file loaded through another Library as well is still mapped, and the loader may know it by this
    // descriptor's name: a later module opened under the same number would be taken for it. The descriptor
    // stays open then.
    if (void* still = ::dlopen(DescriptorPath(m_file.Get()).c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        ::dlclose(still);
        m_file.Release();
    }
}

void* Library::Symbol(const char* name) const {
    return ::dlsym(m_handle, name);
}

namespace {

std::string OctalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

// Whether a group lends write access to nobody else: the user's own group of the user-private-group
// scheme (named after the user, their primary group, no other members), where a umask of 002 makes
// every file and folder group-writable.
bool GroupOfOnlyMe(gid_t gid) {
    char buffer[16384];
    passwd me{};
    passwd* mine = nullptr;
    group entry{};
    group* found = nullptr;
    if (::getpwuid_r(::geteuid(), &me, buffer, sizeof buffer / 2, &mine) != 0 || !mine ||
        ::getgrgid_r(gid, &entry, buffer + sizeof buffer / 2, sizeof buffer / 2, &found) != 0 || !found)
        return false;
    if (found->gr_gid != mine->pw_gid || std::strcmp(found->gr_name, mine->pw_name) != 0)
        return false;
    for (char** member = found->gr_mem; *member; ++member)
        if (std::strcmp(*member, mine->pw_name) != 0)
            return false;
    return true;
}

// The write bits that let someone other than the owner change the entry.
mode_t OthersWrite(const struct stat& entry) {
    const mode_t others = entry.st_mode & S_IWOTH;
    return (entry.st_mode & S_IWGRP) && !GroupOfOnlyMe(entry.st_gid) ? others | S_IWGRP : others;
}

bool EndsWithIgnoringCase(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), name.end() - std::ptrdiff_t(suffix.size()), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

std::vector<std::string> FilesIn(const std::string& folder, std::string_view extension) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.' || !EndsWithIgnoringCase(name, extension))
            continue;
        struct stat st {};
        // A link to a module counts; a folder named "x.muf" does not.
        if (::stat((folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

std::vector<std::string> ListModules(const std::vector<std::string>& folders, std::string_view extension) {
    std::vector<std::string> paths;
    std::set<std::string> seen;
    for (const std::string& folder : folders)
        for (const std::string& name : FilesIn(folder, extension))
            if (seen.insert(name).second)
                paths.push_back(folder + name);
    return paths;
}

std::vector<std::string> ModuleFolders(const std::string& executableDir, const std::string& installPath,
                                       std::string_view sub) {
    auto withSlash = [](std::string dir) {
        if (!dir.empty() && dir.back() != '/')
            dir += '/';
        return dir;
    };
    std::vector<std::string> folders;
    std::vector<std::pair<dev_t, ino_t>> seen;
    auto add = [&](const std::string& base) {
        if (base.empty())
            return;
        const std::string folder = withSlash(base) + std::string(sub);
        if (std::find(folders.begin(), folders.end(), folder) != folders.end())
            return;
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0) {
            const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
            if (std::find(seen.begin(), seen.end(), id) != seen.end())
                return;
            seen.push_back(id);
        }
        folders.push_back(folder);
    };
    add(executableDir);
    add(FindInstalledLayout(executableDir).modules);
    add(installPath);
    return folders;
}

bool CheckHostVersion(std::string_view moduleVersion, std::string_view hostVersion, std::string* why) {
    auto part = [](std::string_view text, std::size_t index, int* value) {
        char c = index < text.size() ? text[index] : (index == 4 ? '0' : '\0');
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        *value = c - '0';
        return true;
    };
    for (std::size_t index : {std::size_t(0), std::size_t(2), std::size_t(4)}) {
        int mine = 0;
        int theirs = 0;
        if (!part(hostVersion, index, &mine) || !part(moduleVersion, index, &theirs)) {
            if (why)
                *why = "version '" + std::string(moduleVersion) + "' has no digit at position " +
                       std::to_string(index + 1);
            return false;
        }
        if (mine != theirs) {
            if (why)
                *why = "built for version " + std::string(moduleVersion) + ", this is " + std::string(hostVersion);
            return false;
        }
    }
    return true;
}

namespace {

bool OwnedByMeOrRoot(const struct stat& entry) {
    return entry.st_uid == 0 || entry.st_uid == ::geteuid();
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The names of path's components in order, for a walk from the root (or the current folder).
std::deque<std::string> Components(const std::string& path) {
    std::deque<std::string> names;
    for (std::size_t begin = 0; begin <= path.size();) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        const std::string_view part = std::string_view(path).substr(begin, end - begin);
        if (!part.empty() && part != ".")
            names.emplace_back(part);
        begin = end + 1;
    }
    return names;
}

// A folder on the way, opened (O_PATH) and checked.
struct CheckedFolder {
    Fd fd;
    std::string path;
};

// Why a folder on the way to a module lets others put their own code under its name, or "".
std::string UntrustedFolder(const struct stat& dir, const std::string& path) {
    const std::string its = "other users may replace it: its folder " + path;
    if (!OwnedByMeOrRoot(dir))
        return its + " belongs to another user (uid " + std::to_string(dir.st_uid) + ")";
    // The sticky bit keeps others from replacing or removing what they do not own.
    if (const mode_t write = OthersWrite(dir); write && !(dir.st_mode & S_ISVTX))
        return its + " is writable by " + (write & S_IWOTH ? "everyone" : "its group") + " (mode " +
               OctalMode(dir.st_mode) + ")";
    return {};
}

std::string UntrustedFile(const struct stat& file) {
    if (!S_ISREG(file.st_mode))
        return "it is not a regular file";
    if (!OwnedByMeOrRoot(file))
        return "it belongs to another user (uid " + std::to_string(file.st_uid) + ")";
    if (OthersWrite(file))
        return "other users may change it (mode " + OctalMode(file.st_mode) + ")";
    return {};
}

} // namespace

Fd OpenModuleFile(const std::string& path, std::string* why) {
    auto refuse = [why](std::string text) {
        if (why)
            *why = std::move(text);
        return Fd();
    };
    auto unreadable = [&](const std::string& what) {
        return refuse("it cannot be read: " + what + std::strerror(errno));
    };
    if (path.empty())
        return refuse("it has no name");
    std::string absolute = path;
    if (path[0] != '/') {
        char* cwd = ::getcwd(nullptr, 0);
        if (!cwd)
            return unreadable("");
        absolute = JoinPath(cwd, path);
        std::free(cwd);
    }
    std::vector<CheckedFolder> folders;
    auto enterRoot = [&]() -> std::string {
        folders.clear();
        Fd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (!root.Valid() || ::fstat(root.Get(), &st) != 0)
            return std::string("it cannot be read: /: ") + std::strerror(errno);
        folders.push_back({std::move(root), "/"});
        return UntrustedFolder(st, "/");
    };
    if (std::string bad = enterRoot(); !bad.empty())
        return refuse(bad);
    std::deque<std::string> rest = Components(absolute);
    int links = 0;
    while (!rest.empty()) {
        const std::string name = std::move(rest.front());
        rest.pop_front();
        if (name == "..") {
            if (folders.size() > 1)
                folders.pop_back();
            continue;
        }
        const int at = folders.back().fd.Get();
        const std::string here = JoinPath(folders.back().path, name);
        if (rest.empty()) {
            // The file itself, opened once; a link at its place is followed below, from this checked folder.
            Fd file(::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (file.Valid()) {
                struct stat st {};
                if (::fstat(file.Get(), &st) != 0)
                    return unreadable("");
                if (std::string bad = UntrustedFile(st); !bad.empty())
                    return refuse(bad);
                return file;
            }
            if (errno != ELOOP)
                return unreadable("");
        }
        Fd entry(::openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!entry.Valid() || ::fstat(entry.Get(), &st) != 0)
            return unreadable(here + ": ");
        if (S_ISLNK(st.st_mode)) {
            // A link of another user in a sticky folder such as /tmp could point anywhere.
            if (!OwnedByMeOrRoot(st))
                return refuse("other users may replace it: the link " + here + " belongs to another user (uid " +
                              std::to_string(st.st_uid) + ")");
            if (++links > 40)
                return refuse("it cannot be read: " + here + ": too many links");
            char target[4096];
            const ssize_t size = ::readlinkat(entry.Get(), "", target, sizeof target);
            if (size <= 0 || std::size_t(size) >= sizeof target)
                return unreadable(here + ": ");
            const std::string to(target, std::size_t(size));
            if (to[0] == '/')
                if (std::string bad = enterRoot(); !bad.empty())
                    return refuse(bad);
            std::deque<std::string> inner = Components(to);
            rest.insert(rest.begin(), inner.begin(), inner.end());
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            return refuse("it cannot be read: " + here + " is not a folder");
        if (std::string bad = UntrustedFolder(st, here); !bad.empty())
            return refuse(bad);
        folders.push_back({std::move(entry), here});
    }
    return refuse("it is not a regular file");
}

std::string UntrustedModuleFile(const std::string& path) {
    std::string why;
    return OpenModuleFile(path, &why).Valid() ? std::string() : why;
}

namespace {

// Who hears of modules, and on which thread: context lives there, so a text from another thread is posted to
// it, and one posted for a sink that was replaced meanwhile goes with the old context.
struct NoticeState {
    std::mutex lock;
    std::function<void(const std::string&)> sink;
    std::unique_ptr<QObject> context;
    std::set<std::string> told;
};

NoticeState& Notices() {
    static NoticeState state;
    return state;
}

// A module file as the list of left-out modules knows it: a new file under the same name loads again.
std::string Identity(const std::string& module) {
    struct stat st {};
    if (::stat(module.c_str(), &st) != 0)
        return {};
    return module + "\t" + std::to_string(st.st_size) + "\t" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    ForEachLine(text, [&lines](std::string_view line) {
        if (!line.empty())
            lines.emplace_back(line);
    });
    return lines;
}

std::string ReadOrEmpty(const std::string& path) {
    std::string text;
    try {
        ReadWholeFile(path, text);
    } catch (const std::exception& e) {
        Trace(std::string("Modules: ") + e.what());
    }
    return text;
}

// This process among every process of every boot: a mark left by a process that ended may carry the same
// pid, after a reboot above all. Not cached: a forked child is another process.
std::string ThisProcess() {
    std::string start;
    const std::string stat = ReadOrEmpty("/proc/self/stat");
    // The fields after the command's name, which may hold anything up to its last ')': the start time is
    // the 22nd field, the 20th after the name.
    if (const std::size_t name = stat.rfind(')'); name != std::string::npos) {
        std::size_t at = name + 1;
        for (int field = 0; field < 20 && at != std::string::npos; ++field)
            at = stat.find(' ', at + 1);
        if (at != std::string::npos)
            start = stat.substr(at + 1, stat.find(' ', at + 1) - at - 1);
    }
    std::string boot = ReadOrEmpty("/proc/sys/kernel/random/boot_id");
    while (!boot.empty() && (boot.back() == '\n' || boot.back() == '\r'))
        boot.pop_back();
    return std::to_string(::getpid()) + " " + start + " " + boot;
}

// The module the last start ended inside, per program folder, as this process's first marker found it.
struct EndedInsideState {
    struct Module {
        std::string process; // a forked child is a start of its own
        std::string module;
    };
    std::mutex lock;
    std::map<std::string, Module> modules;
};

EndedInsideState& EndedInside() {
    static EndedInsideState state;
    return state;
}

// ---- the crash handler: async-signal-safe from here to RecordModuleCrashes ----

thread_local const char* t_calledModule = nullptr;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr const char* kCrashSignalNames[] = {"SIGSEGV", "SIGBUS", "SIGILL", "SIGFPE", "SIGABRT"};
constexpr std::size_t kCrashSignalCount = sizeof kCrashSignals / sizeof kCrashSignals[0];
struct sigaction g_previousActions[kCrashSignalCount];
int g_crashFolder = -1;
// Only the first crash signal of the process is judged: what the handler before ours does with it afterwards
// (a sanitizer's report ending in abort) belongs to the same ending, not to a module.
std::atomic<bool> g_crashJudged{false};

std::size_t IndexOfSignal(int signal) {
    std::size_t i = 0;
    while (i < kCrashSignalCount && kCrashSignals[i] != signal)
        ++i;
    return i;
}

void WriteText(int fd, const char* text) {
    std::size_t size = 0;
    while (text[size])
        ++size;
    [[maybe_unused]] const int error = WriteAll(fd, text, size);
}

// Where the thread was when the signal came, or 0 where this is not known.
std::uintptr_t ProgramCounter(void* context) {
    [[maybe_unused]] const auto* state = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return std::uintptr_t(state->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return std::uintptr_t(state->uc_mcontext.pc);
#else
    return 0;
#endif
}

void OnCrashSignal(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const std::size_t index = IndexOfSignal(signal);
    // A fault the kernel raised (si_code > 0) or a signal this process sent itself (abort): the module's own.
    // One sent by another process (kill -SEGV) says nothing about the module.
    const bool own = info && (info->si_code > 0 || info->si_pid == ::getpid());
    const char* module = t_calledModule;
    // Outside any call: a fault in a module's own code all the same.
    if (!module && info && info->si_code > 0 && context)
        module = ModuleAt(ProgramCounter(context));
    const bool first = !g_crashJudged.exchange(true);
    if (first && own && module && g_crashFolder >= 0 && index < kCrashSignalCount) {
        // Written whole under a temporary name of the form the start's clean-up knows, then renamed.
        static constexpr const char* kTemporary = ".module-crash.txt.signal";
        const int fd = ::openat(g_crashFolder, kTemporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            WriteText(fd, module);
            WriteText(fd, "\n");
            WriteText(fd, kCrashSignalNames[index]);
            WriteText(fd, "\n");
            ::close(fd);
            ::renameat(g_crashFolder, kTemporary, g_crashFolder, CallMarker::kCrashName);
        }
    }
    // The signal then takes the course it had before: the fault happens again when this returns, a sent
    // signal is sent again.
    if (index < kCrashSignalCount)
        ::sigaction(signal, &g_previousActions[index], nullptr);
    if (!info || info->si_code <= 0)
        ::raise(signal);
    errno = savedErrno;
}

// A crash from running out of stack needs a stack of its own for the handler; the GUI thread's, where the
// plug-ins run.
void GiveThisThreadASignalStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;
    static std::vector<char> stack(std::max<std::size_t>(65536, std::size_t(SIGSTKSZ)));
    stack_t own{};
    own.ss_sp = stack.data();
    own.ss_size = stack.size();
    ::sigaltstack(&own, nullptr);
}

} // namespace

ModuleCallScope::ModuleCallScope(const char* module) noexcept : m_outer(t_calledModule) {
    t_calledModule = module;
}

ModuleCallScope::~ModuleCallScope() {
    t_calledModule = m_outer;
}

bool RecordModuleCrashes(const std::string& folder) {
    static std::mutex once;
    const std::lock_guard<std::mutex> guard(once);
    if (g_crashFolder >= 0)
        return true;
    if (folder.empty())
        return false;
    g_crashFolder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g_crashFolder < 0) {
        Trace("Modules: crashes cannot be recorded in " + folder + ": " + std::strerror(errno));
        return false;
    }
    GiveThisThreadASignalStack();
    struct sigaction action {};
    action.sa_sigaction = OnCrashSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (std::size_t i = 0; i < kCrashSignalCount; ++i)
        ::sigaction(kCrashSignals[i], &action, &g_previousActions[i]);
    return true;
}

void SetModuleNoticeSink(std::function<void(const std::string& text)> sink) {
    NoticeState& notices = Notices();
    const std::lock_guard<std::mutex> guard(notices.lock);
    notices.context.reset();
    if (sink)
        notices.context = std::make_unique<QObject>();
    notices.sink = std::move(sink);
    notices.told.clear();
}

void NoticeModule(const std::string& module, const std::string& text) {
    Trace(text);
    NoticeState& notices = Notices();
    std::unique_lock<std::mutex> guard(notices.lock);
    if (!notices.sink || !notices.told.insert(module).second)
        return;
    if (notices.context->thread() == QThread::currentThread() || !QCoreApplication::instance()) {
        const std::function<void(const std::string&)> sink = notices.sink;
        guard.unlock();
        sink(text);
        return;
    }
    QMetaObject::invokeMethod(
        notices.context.get(),
        [text] {
            std::function<void(const std::string&)> sink;
            {
                const std::lock_guard<std::mutex> inner(Notices().lock);
                sink = Notices().sink;
            }
            if (sink)
                sink(text);
        },
        Qt::QueuedConnection);
}

CallMarker::CallMarker(std::string folder) : m_folder(std::move(folder)) {
    if (m_folder.empty())
        return; // no program folder: nothing is recorded
    m_leftOut = Lines(ReadOrEmpty(m_folder + kListName));
    // The crash handler's record: the last run crashed inside that module.
    const std::string crashFile = m_folder + kCrashName;
    const std::vector<std::string> crash = Lines(ReadOrEmpty(crashFile));
    std::string crashed;
    if (!crash.empty()) {
        ::unlink(crashFile.c_str());
        crashed = crash[0];
        const std::string signal = crash.size() > 1 ? " (" + crash[1] + ")" : std::string();
        LeaveOut(crashed, "The last run of Muralo crashed inside the module " + crashed + signal + ".");
    }
    // A mark of a start call: the process, the module, and 1 when the start before ended inside it too.
    const std::string marker = m_folder + kMarkerName;
    const std::vector<std::string> record = Lines(ReadOrEmpty(marker));
    if (record.size() < 2 || record[0] == ThisProcess())
        return; // none, or a call of this process still running (a plug-in that loads its own filters)
    ::unlink(marker.c_str());
    const std::string& module = record[1];
    const bool endedThereBefore = record.size() > 2 && record[2] == "1";
    if (module == crashed)
        return;
    if (endedThereBefore) {
        LeaveOut(module, "The last two starts of Muralo ended inside the module " + module +
                             " (it hung, or the program was ended there).");
        return;
    }
    // Once may be a kill or a power cut from outside: the module is left out when this start ends inside it
    // too. Every marker of this process knows it (the filters' and the plug-ins' are two).
    Trace("Modules: the last start ended inside " + module + "; it is left out if this one does too");
    const std::lock_guard<std::mutex> guard(EndedInside().lock);
    EndedInside().modules[m_folder] = {ThisProcess(), module};
}

void CallMarker::LeaveOut(const std::string& module, const std::string& notice) {
    const std::string list = m_folder + kListName;
    if (const std::string identity = Identity(module); !identity.empty() && !LeftOut(module)) {
        m_leftOut.push_back(identity);
        std::string text;
        for (const std::string& line : m_leftOut)
            text += line + "\n";
        try {
            WriteFileAtomically(list, text);
        } catch (const std::exception& e) {
            Trace(std::string("Modules: ") + e.what());
        }
    }
    NoticeModule(module,
                 notice + " It is left out until its file changes; to try it again, delete its line in " + list + ".");
}

bool CallMarker::LeftOut(const std::string& module) const {
    const std::string identity = Identity(module);
    return !identity.empty() && std::find(m_leftOut.begin(), m_leftOut.end(), identity) != m_leftOut.end();
}

std::string CallMarker::LeftOutReason() const {
    return "an earlier run ended inside it; it is left out until its file changes or its line is deleted from " +
           m_folder + kListName;
}

void CallMarker::Enter(const std::string& module) {
    m_wrote = false;
    if (m_folder.empty())
        return;
    const std::string marker = m_folder + kMarkerName;
    const std::string process = ThisProcess();
    const std::vector<std::string> record = Lines(ReadOrEmpty(marker));
    if (record.size() >= 2 && record[0] == process)
        return; // an outer call of this run is recorded
    // The last start ended inside this same module: if this one does too, that makes two in a row.
    bool endedHereBefore = false;
    {
        const std::lock_guard<std::mutex> guard(EndedInside().lock);
        const auto found = EndedInside().modules.find(m_folder);
        endedHereBefore =
            found != EndedInside().modules.end() && found->second.process == process && found->second.module == module;
    }
    try {
        // Fast: only a crash of the process has to be seen, and the rename is atomic for that.
        WriteFileAtomically(marker, process + "\n" + module + "\n" + (endedHereBefore ? "1" : "0") + "\n",
                            Durability::Fast);
        m_wrote = true;
    } catch (const std::exception& e) {
        Trace(std::string("Modules: ") + e.what());
    }
}

void CallMarker::Leave() {
    if (std::exchange(m_wrote, false))
        ::unlink((m_folder + kMarkerName).c_str());
}

} // namespace muralo::host
