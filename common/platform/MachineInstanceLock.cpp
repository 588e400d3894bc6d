#include "platform/MachineInstanceLock.h"

#include "diag/DbgLog.h"
#include "platform/InstanceNames.h"
#include "text/TextConv.h"

#include <unistd.h>

MachineInstanceLock::MachineInstanceLock(Note note) : m_note(std::move(note)) {}

std::string MachineInstanceLock::FallbackPath(const std::wstring& name, bool createFolder)
{
    const std::string folder = InstanceFallbackFolder(createFolder);
    return folder.empty() ? folder : folder + WideToUtf8(BareInstanceName(name)) + ".lock";
}

void MachineInstanceLock::Tell(const std::wstring& strLine) const
{
    if (m_note) {
        m_note(strLine);
    } else if (g_DbgLog.Enabled() && g_DbgLog.IsConfigured()) {
        DBG_LOG_W(L"%ls", strLine.c_str());
    } else {
        const std::string bytes = WideToUtf8(strLine) + '\n';
        (void)!::write(STDERR_FILENO, bytes.data(), bytes.size());
    }
}

LockResult MachineInstanceLock::Acquire(const std::wstring& name)
{
    Release();
    const std::string primary = FileInstanceLock::LockFilePath(name);
    const LockResult result = m_primary.AcquireFile(primary);
    if (result == LockResult::AlreadyExists) {
        return result;
    }
    if (result == LockResult::Acquired) {
        // A client that had to fall back may still run: its lock counts as well. Only an
        // existing folder is looked into; the usual start creates nothing there.
        const std::string fallback = FallbackPath(name, false);
        if (!fallback.empty() && ::access(fallback.c_str(), F_OK) == 0) {
            const LockResult other = m_fallback.AcquireFile(fallback);
            m_fallback.Release();
            if (other == LockResult::AlreadyExists) {
                m_primary.Release();
                return other;
            }
        }
        m_strHeld = primary;
        return result;
    }

    const std::string fallback = FallbackPath(name, true);
    std::string found = FileInstanceLock::DescribeObstacle(primary);
    if (found.empty()) {
        found = "nothing usable";
    }
    if (fallback.empty()) {
        // Refusing to start would let anyone keep the user from the program: it runs, without
        // the guard against a second copy.
        Tell(Utf8ToWide("instance lock " + primary + " is " + found +
                        "; no private folder for a fallback lock, running without one"));
        return LockResult::Acquired;
    }
    const LockResult own = m_fallback.AcquireFile(fallback);
    if (own == LockResult::Acquired) {
        m_strHeld = fallback;
    }
    Tell(Utf8ToWide("instance lock " + primary + " is " + found + ", not ours to use; using " + fallback));
    return own;
}

void MachineInstanceLock::Release()
{
    m_primary.Release();
    m_fallback.Release();
    m_strHeld.clear();
}
