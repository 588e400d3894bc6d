/*
 * Works out the folders and names that single-instance locks and the instance server use. An
 * absolute folder named by the kInstanceFolderVariable environment variable replaces the
 * machine-wide default. The private fallback folder lives under the user's runtime folder, or else
 * in the lock folder with the user id appended. Names are cut after their last slash or backslash
 * before they become file or server names.
 */
#include "platform/InstanceNames.h"

#include "platform/StateFolder.h"
#include "text/TextConv.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr const char* kMachineLockFolder = "/tmp/";
constexpr const char* kFallbackSubfolder = "ORVANTA_VEXA";

std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

std::string WithoutSlash(std::string path)
{
    // A lone "/" stays as it is, while "/run/user/1000//" becomes "/run/user/1000".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

bool IsOwnFolder(const std::string& path)
{
    struct stat st {};
    // Uses lstat, so a symbolic link to a folder does not count as one.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}
}  // namespace

std::string InstanceLockFolder()
{
    const char* folder = std::getenv(kInstanceFolderVariable);
    if (folder != nullptr && folder[0] == '/') {
        return WithSlash(folder);
    }
    return kMachineLockFolder;
}

std::string InstanceFallbackFolder(bool create)
{
    std::string folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && IsOwnFolder(WithoutSlash(runtime))) {
        folder = WithSlash(runtime) + kFallbackSubfolder;
    } else {
        // With euid 1000 this is the lock folder plus the subfolder name and "-1000", one folder
        // per user.
        folder = InstanceLockFolder() + kFallbackSubfolder + "-" + std::to_string(::geteuid());
    }
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    if (!IsPrivateFolder(folder)) {
        // Our own folder that became readable by others is closed again; anything else (a link,
        // another user's folder) is left alone and not used.
        if (!create || !IsOwnFolder(folder) || ::chmod(folder.c_str(), 0700) != 0 || !IsPrivateFolder(folder)) {
            return {};
        }
    }
    return folder + '/';
}

std::wstring BareInstanceName(const std::wstring& name)
{
    // "Global\Name" and "a/b/Name" both give "Name"; a name without separators is kept whole.
    const size_t slash = name.find_last_of(L"\\/");
    return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

std::wstring InstanceServerName(const std::wstring& name)
{
    std::wstring server = L"ORVANTA_VEXA-" + BareInstanceName(name);
    const char* folder = std::getenv(kInstanceFolderVariable);
    if (folder != nullptr && folder[0] == '/') {
        server = Utf8ToWide(WithSlash(folder)) + server;
    }
    return server;
}
