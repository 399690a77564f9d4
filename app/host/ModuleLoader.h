#pragma once

#include "base/Fd.h"
#include "log/Trace.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace muralo::host {

// One loaded module; unloads it when destroyed.
class Library {
public:
    // Opens path as OpenModuleFile does and loads the very file it opened, with every symbol bound now and
    // kept local to the module; nullptr (and the reason in *error) when it is not to be trusted or not a
    // library that can be loaded. The module's constructors run as a call into it (ModuleCallScope).
    static std::unique_ptr<Library> Open(const std::string& path, std::string* error);
    // Loads the file behind file, opened by OpenModuleFile(path).
    static std::unique_ptr<Library> Load(Fd file, const std::string& path, std::string* error);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The export of that name, or nullptr.
    void* Symbol(const char* name) const;
    template <typename Fn> Fn Bind(const char* name) const { return reinterpret_cast<Fn>(Symbol(name)); }
    const std::string& Path() const { return m_path; }

private:
    Library(void* handle, std::string path, Fd file)
        : m_handle(handle), m_path(std::move(path)), m_file(std::move(file)) {}
    void* m_handle;
    std::string m_path;
    // The descriptor the module was loaded through: the loader knows the module by that name
    // (/proc/self/fd/N), so the number is not given back while the module may still be mapped.
    Fd m_file;
};

// The module files in folders (each ending with '/'): regular files whose extension equals
// extension (".muf", ".mup") ignoring letter case, names starting with "." skipped. A name found in
// an earlier folder is not taken again from a later one. Within a folder the files come sorted by
// name (bytewise), so the load order does not depend on the file system. Full paths.
std::vector<std::string> ListModules(const std::vector<std::string>& folders, std::string_view extension);

// The folders modules are taken from, in this order, each folder once (a folder reached again under
// another name, the same file system object, is dropped):
//   1. sub ("filters/", "plugins/") of the executable's folder: a build tree, a portable folder;
//   2. sub of the installed tree's module folder, ${libdir}/muralo/, when the executable sits in an
//      installed tree (bin/ beside it): what the package installed;
//   3. sub of the program folder (InstallPath): the user's own modules.
// A name found in an earlier folder is not taken again from a later one (ListModules).
std::vector<std::string> ModuleFolders(const std::string& executableDir, const std::string& installPath,
                                       std::string_view sub);

// A module's HostVersion against the host's version: the characters at positions 1, 3 and 5 must
// be equal digits; a missing fifth counts as "0". Anything else (a missing first or third
// character, a non-digit) rejects the module, with the reason in *why.
bool CheckHostVersion(std::string_view moduleVersion, std::string_view hostVersion, std::string* why = nullptr);

// Opens the module file at path for loading, or gives why it must not be loaded (in *why; an invalid Fd).
// Nothing of the file runs here. Every folder on the way from the root is checked as it is opened, and a
// link is followed only from a checked folder, so no one can swap a folder between the check and the load:
// each folder and link belongs to root or this user, and no folder may be written by others unless it is
// sticky (which keeps them from replacing what is not theirs). The file itself is opened once, without
// following a last link left unchecked, and what was opened is checked: a regular file of root or this
// user that neither group nor others may write (a group of this user alone excepted).
Fd OpenModuleFile(const std::string& path, std::string* why);

// Why the module file at path must not be loaded, or "" when it may be (OpenModuleFile).
std::string UntrustedModuleFile(const std::string& path);

// Where the user hears of a module that was refused or failed; the shell shows the texts. Setting a
// sink starts a new run: each module is told once per run. The sink is called on the thread that set it:
// a text from another thread (a filter fails on the worker that prepares a wallpaper) is posted there.
void SetModuleNoticeSink(std::function<void(const std::string& text)> sink);
// Logs text; the first text for module (its path or the failing call) in a run also goes to the sink.
// Any thread.
void NoticeModule(const std::string& module, const std::string& text);

// Names, for the span of a scope, the module this thread is calling into (its path, which must outlive
// the scope), so a crash inside it is put down to that module (RecordModuleCrashes). Costs two stores.
class ModuleCallScope {
public:
    explicit ModuleCallScope(const char* module) noexcept;
    ~ModuleCallScope();
    ModuleCallScope(const ModuleCallScope&) = delete;
    ModuleCallScope& operator=(const ModuleCallScope&) = delete;

private:
    const char* m_outer;
};

// From now on, a crash of this process inside a call into a module (SIGSEGV, SIGBUS, SIGILL, SIGFPE, or
// SIGABRT that the process raised itself), or a fault in a loaded module's code outside such a call (its
// widgets' events, its own threads), writes that module's path and the signal into
// folder/module-crash.txt (CallMarker::kCrashName) before the signal takes its course; a signal sent by
// another process is not put down to the module. Once per process; later calls change nothing. False when
// the folder cannot be opened. The program calls it, never a module that links this code.
bool RecordModuleCrashes(const std::string& folder);

// Runs call, a call into module; nothing it throws may pass into the host's frames, so an exception is
// logged and told as what failed, and the result is false. A call that gives a bool fails the same way
// when it gives false (a module that catches its own exceptions says so). A crash inside is put down to
// module (ModuleCallScope).
template <typename Call> bool CallModule(const Library& module, const std::string& what, Call&& call) {
    const ModuleCallScope inside(module.Path().c_str());
    try {
        if constexpr (std::is_same_v<decltype(call()), bool>) {
            if (call())
                return true;
            NoticeModule(what, what);
            return false;
        } else {
            call();
            return true;
        }
    } catch (const std::exception& e) {
        NoticeModule(what, what + ": " + e.what());
    } catch (...) {
        NoticeModule(what, what);
    }
    return false;
}

// Which modules are left out, and why. A module the program crashed in (RecordModuleCrashes) is left out
// from the next start on. A start that ended otherwise inside a module's start calls (loading, Create,
// GetInfo, Activate, handing over its forms: a kill, a power cut, a call that hung) is only noted: the
// module is left out when the next start ends inside it too, since one end there may come from outside. A
// left-out module stays out until its file changes or its line is deleted from kListName; the user is told
// which and how to bring it back. The start calls are marked in kMarkerName (written before a call, removed
// after it); a call inside another one (a plug-in that loads a filter) leaves the outer mark.
class CallMarker {
public:
    static constexpr const char* kMarkerName = "module-call.txt";
    static constexpr const char* kCrashName = "module-crash.txt";
    static constexpr const char* kListName = "modules-left-out.txt";

    // Reads what an earlier start left: a crash record, a mark of a start that ended inside a call.
    explicit CallMarker(std::string folder);
    // The module's file is on the list, unchanged.
    bool LeftOut(const std::string& module) const;
    // Why a module on the list is not loaded, for the user.
    std::string LeftOutReason() const;
    void Enter(const std::string& module);
    void Leave();

private:
    void LeaveOut(const std::string& module, const std::string& notice);

    std::string m_folder;
    std::vector<std::string> m_leftOut; // identities, see Identity in the source
    bool m_wrote = false;
};

// Enter for the span of a scope.
class MarkedCall {
public:
    MarkedCall(CallMarker& marker, const std::string& module) : m_marker(marker) { m_marker.Enter(module); }
    ~MarkedCall() { m_marker.Leave(); }
    MarkedCall(const MarkedCall&) = delete;
    MarkedCall& operator=(const MarkedCall&) = delete;

private:
    CallMarker& m_marker;
};

// Calls each record's Free (when the module has one) and unloads its module, last loaded first.
// afterFree sees each record between its Free and the unloading, while the module's code is still there.
template <typename Record, typename AfterFree>
void ReleaseLastFirst(std::vector<std::unique_ptr<Record>>& records, AfterFree&& afterFree) {
    while (!records.empty()) {
        Record& last = *records.back();
        if (last.Free)
            CallModule(*last.Module, last.Name + " failed to end", [&] { last.Free(); });
        afterFree(last);
        records.pop_back();
    }
}
template <typename Record> void ReleaseLastFirst(std::vector<std::unique_ptr<Record>>& records) {
    ReleaseLastFirst(records, [](Record&) {});
}

} // namespace muralo::host
