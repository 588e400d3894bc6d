#pragma once
#include <string>

// Where the client's single-instance names live. The client takes them and the launcher probes
// them, both through these functions, so the two never disagree. None depends on $TMPDIR: a
// terminal or a log-in session with its own temporary folder must still find the running client.

// Set only by tests (and side-by-side trial installs): a folder that replaces the machine-wide
// /tmp for the lock and scopes the messenger's name, so parallel runs do not meet.
inline constexpr const char* kInstanceFolderVariable = "ORVANTA_VEXA_INSTANCE_DIR";

// The folder of the machine-wide lock file, with a trailing "/": "/tmp/" unless the variable
// above names an absolute folder.
std::string InstanceLockFolder();

// The per-user folder of the fallback lock, used when something another user planted holds the
// machine-wide name: "$XDG_RUNTIME_DIR/ORVANTA_VEXA/" when that variable names our own folder,
// else "<lock folder>ORVANTA_VEXA-<uid>/". With `create`, a missing folder is made 0700. Empty
// when the folder is missing (and not to be made), or is not our own private plain folder.
std::string InstanceFallbackFolder(bool create);

// The lock's name without any "Global\" style prefix.
std::wstring BareInstanceName(const std::wstring& name);

// The name of the client's messenger socket (abstract namespace) for the single-instance name.
std::wstring InstanceServerName(const std::wstring& name);
