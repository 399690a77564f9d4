#pragma once

#include <memory>
#include <string>
#include <string_view>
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

// The folders modules are taken from: sub ("filters/", "plugins/") of the executable's folder,
// then of InstallPath; the second is dropped when it is the same folder.
std::vector<std::string> ModuleFolders(const std::string& executableDir, const std::string& installPath,
                                       std::string_view sub);

// A module's HostVersion against the host's version: the characters at positions 1, 3 and 5 must
// be equal digits; a missing fifth counts as "0". Anything else (a missing first or third
// character, a non-digit) rejects the module, with the reason in *why.
bool CheckHostVersion(std::string_view moduleVersion, std::string_view hostVersion, std::string* why = nullptr);

} // namespace muralo::host
