#pragma once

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
    // Loads path with every symbol bound now and kept local to the module; nullptr (and the
    // loader's reason in *error) when it is not a library that can be loaded.
    static std::unique_ptr<Library> Open(const std::string& path, std::string* error);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The export of that name, or nullptr.
    void* Symbol(const char* name) const;
    template <typename Fn> Fn Bind(const char* name) const { return reinterpret_cast<Fn>(Symbol(name)); }
    const std::string& Path() const { return m_path; }

private:
    Library(void* handle, std::string path) : m_handle(handle), m_path(std::move(path)) {}
    void* m_handle;
    std::string m_path;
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

// Why the module file at path must not be loaded, or "" when it may be. Checked before the file is
// opened, so none of its code runs: a file or folder that another user could have changed is refused
// (the file writable by group or others, or owned by someone other than this user or root; its folder
// writable by others without the sticky bit).
std::string UntrustedModuleFile(const std::string& path);

// Where the user hears of a module that was refused or failed; the shell shows the texts. Setting a
// sink starts a new run: each module is told once per run.
void SetModuleNoticeSink(std::function<void(const std::string& text)> sink);
// Logs text; the first text for module (its path or the failing call) in a run also goes to the sink.
void NoticeModule(const std::string& module, const std::string& text);

// Runs call, a call into a module; nothing it throws may pass into the host's frames, so an
// exception is logged and told as what failed, and the result is false. A call that gives a bool
// fails the same way when it gives false (a module that catches its own exceptions says so).
template <typename Call> bool CallModule(const std::string& what, Call&& call) {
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

// A file in the program folder names the module whose call is running, so a start that ended inside
// one (a crash) is known at the next: that module is then left out until its file changes. The
// record is written before a call and removed after it; a call inside another one (a plug-in that
// loads a filter) leaves the outer record.
class CallMarker {
public:
    static constexpr const char* kMarkerName = "module-call.txt";
    static constexpr const char* kListName = "modules-left-out.txt";

    // A record an earlier run left moves its module to the list, and the user is told.
    explicit CallMarker(std::string folder);
    // The module's file is on the list, unchanged.
    bool LeftOut(const std::string& module) const;
    void Enter(const std::string& module);
    void Leave();

private:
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
            CallModule(last.Name + " failed to end", [&] { last.Free(); });
        afterFree(last);
        records.pop_back();
    }
}
template <typename Record> void ReleaseLastFirst(std::vector<std::unique_ptr<Record>>& records) {
    ReleaseLastFirst(records, [](Record&) {});
}

} // namespace muralo::host
